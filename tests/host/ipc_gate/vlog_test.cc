// The kernel log object: what a write prints, how a read translates typed input,
// the terminal attributes, and the protocol's answers and error numbers.
#include <gtest/gtest.h>
#include <deque>
#include <string>
#include "../objects/object_fakes.h"
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "objects/boot/initial_kobjects.h"
#include "objects/base/kobject_helper.h"
#include "objects/services/vlog.h"
#include "platform/console/kout.h"
#include "platform/vkey/vkey.h"

// The key ring, as the log object reads it.
namespace {
std::deque<int> ring;
Vkey::Echo echo = Vkey::Echo_none;
Irq_base *const volatile *irq_slot;
qb_utcb_t scratch;
unsigned receive_phases;
}

namespace Vkey {
void set_irq(Irq_base *const volatile *slot) { irq_slot = slot; }
void set_echo(Echo mode) { echo = mode; }
bool receive_enabled() { return false; }
int get() { return ring.empty() ? -1 : ring.front(); }
void clear()
{
  if (!ring.empty())
    ring.pop_front();
}
}

namespace Kobject_invoke {
qb_utcb_t *scratch_utcb() { return &scratch; }
void receive_only(Mword, Syscall_frame *) { ++receive_phases; }
}

namespace {

qb_msg_tag_t tag(int label, unsigned words, unsigned items = 0) { return qb_msg_tag(label, words, items, 0); }

class Vlog_test : public ::testing::Test
{
protected:
  Capture_console con;
  // The kernel's log object is static; the tests build theirs in place too.
  alignas(Vlog) unsigned char storage[sizeof(Vlog)];
  Vlog *log = nullptr;
  qb_utcb_t u = {};

  void SetUp() override
  {
    Fake::reset();
    Fake_obj::reset();
    Initial_kobjects::reset_for_test();
    ring.clear();
    echo = Vkey::Echo_none;
    receive_phases = 0;
    set_console_output(&con);
    log = new (storage) Vlog();
  }

  void TearDown() override
  {
    set_console_output(nullptr);
    log->~Vlog();
  }

  qb_msg_tag_t op(Mword rights, qb_msg_tag_t t, bool have_reply = true)
  {
    return log->handle_op(rights, t, &u, have_reply ? &u : &scratch, have_reply);
  }

  qb_msg_tag_t write(std::string const &text, Mword len)
  {
    u.mr[0] = Vlog::Op_write;
    u.mr[1] = len;
    text.copy(reinterpret_cast<char *>(&u.mr[2]), text.size());
    return op(QB_CAP_RIGHT_W, tag(QB_PROTO_LOG, 2 + (text.size() + 3) / 4));
  }

  void set_attr(Mword in, Mword out, Mword local)
  {
    u.mr[0] = Vlog::Op_set_attr;
    u.mr[1] = in;
    u.mr[2] = out;
    u.mr[3] = local;
    EXPECT_EQ(op(QB_CAP_RIGHT_W, tag(QB_PROTO_LOG, 4)).raw, 0u);
  }

  // Reads at most max characters: the count word and the characters.
  std::pair<Mword, std::string> read(Mword max, Mword rights = QB_CAP_RIGHT_W)
  {
    u.mr[0] = Vlog::Op_read | (max << 16);
    qb_msg_tag_t r = op(rights, tag(QB_PROTO_LOG, 1));
    EXPECT_EQ(r.raw, 0u);
    Mword n = u.mr[0] & ~Mword(Vlog::Read_ran_empty);
    return { u.mr[0], std::string(reinterpret_cast<char const *>(&u.mr[1]), n) };
  }

  void type(std::string const &s)
  {
    for (char c : s)
      ring.push_back(static_cast<unsigned char>(c));
  }
};

TEST_F(Vlog_test, starts_with_the_default_terminal_and_as_initial_object_0)
{
  EXPECT_EQ(log->input_flags(), 0x100u);
  EXPECT_EQ(log->output_flags(), 0x4u);
  EXPECT_EQ(log->local_flags(), 0x8u);
  EXPECT_EQ(echo, Vkey::Echo_lf);
  EXPECT_EQ(Initial_kobjects::get(Initial_kobjects::Log), static_cast<Kobject_iface *>(log));
  ASSERT_NE(irq_slot, nullptr);
  EXPECT_EQ(*irq_slot, nullptr);   // no IRQ object bound yet

  // Entry 0 can be taken once only.
  try
    {
      Vlog second;
      ADD_FAILURE() << "a second log object entered itself";
    }
  catch (Fake::Kernel_stop const &e)
    {
      EXPECT_NE(std::string(e.what()).find("!_v[c]"), std::string::npos) << e.what();
    }
}

TEST_F(Vlog_test, write_prints_valid_lengths_and_never_replies)
{
  std::string const full(244, 'x');
  struct Case
  {
    char const *what;
    std::string text;
    Mword len;
    Mword out_flags;
    std::string printed;
  } const cases[] = {
    { "plain", "hello", 5, 0x4, "hello" },
    { "length cuts the text", "hello", 3, 0x4, "hel" },
    { "longest", full, 244, 0x4, full },
    { "too long", full, 245, 0x4, "" },
    { "empty", "abc", 0, 0x4, "" },
    { "carriage return kept", "a\rb", 3, 0x4, "a\rb" },
    { "OCRNL writes a line feed", "a\rb", 3, 0xc, "a\r\nb" },
    { "drop-CR skips it", "a\rb", 3, 0x24, "ab" },
    { "OCRNL wins over drop-CR", "a\rb", 3, 0x2c, "a\r\nb" },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      set_attr(0, c.out_flags, 0);
      con.text.clear();
      qb_msg_tag_t r = write(c.text, c.len);
      EXPECT_EQ(r.raw, Mword(Kobject_invoke::No_reply));
      EXPECT_EQ(con.text, c.printed);
    }
}

TEST_F(Vlog_test, read_translates_typed_input_by_the_input_flags)
{
  struct Case
  {
    char const *what;
    Mword in_flags;
    std::string typed, read;
  } const cases[] = {
    { "default: CR as LF", 0x100, "a\rb", "a\nb" },
    { "no translation", 0, "a\r\nb", "a\r\nb" },
    { "IGNCR drops CR", 0x80, "a\rb\n", "ab\n" },
    { "IGNCR beats ICRNL", 0x180, "a\rb", "ab" },
    { "INLCR: LF counts as CR", 0x40, "a\nb", "a\rb" },
    { "INLCR then ICRNL", 0x140, "a\n\rb", "a\n\nb" },
    { "INLCR then IGNCR", 0xc0, "a\nb", "ab" },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      set_attr(c.in_flags, 0, 0);
      ring.clear();
      type(c.typed);
      auto [count, text] = read(100);
      EXPECT_EQ(count, text.size() | Vlog::Read_ran_empty);
      EXPECT_EQ(text, c.read);
    }
}

TEST_F(Vlog_test, read_stops_at_its_limit_and_tells_an_empty_ring)
{
  // Nothing asked for while characters wait: they stay, bit 31 clear.
  type("ab");
  EXPECT_EQ(read(0).first, 0u);
  EXPECT_EQ(ring.size(), 2u);
  EXPECT_EQ(read(1), std::make_pair(Mword(1), std::string("a")));
  EXPECT_EQ(read(5), std::make_pair(Mword(1) | Vlog::Read_ran_empty, std::string("b")));
  EXPECT_EQ(read(0).first, Mword(Vlog::Read_ran_empty));

  // At most 248 characters fit behind the count word.
  type(std::string(300, 'k'));
  EXPECT_EQ(read(0xffff).first, 248u);
  EXPECT_EQ(ring.size(), 52u);
}

TEST_F(Vlog_test, read_needs_w_and_a_reply_area)
{
  type("ab");
  u.mr[0] = Vlog::Op_read | (5 << 16);
  EXPECT_EQ(qb_msg_tag_label(op(QB_CAP_RIGHT_S, tag(QB_PROTO_LOG, 1))), -QB_EPERM);
  EXPECT_EQ(op(QB_CAP_RIGHT_W, tag(QB_PROTO_LOG, 1), false).raw, 0u);
  EXPECT_EQ(ring.size(), 2u);
}

TEST_F(Vlog_test, attributes_set_the_echo_mode_and_read_back)
{
  struct Case
  {
    Mword out, local;
    Vkey::Echo echo;
  } const cases[] = {
    { 0, 0, Vkey::Echo_none },
    { 0x8, 0x0, Vkey::Echo_none },
    { 0x0, 0x8, Vkey::Echo_cr },
    { 0x8, 0x8, Vkey::Echo_lf },
  };
  for (auto const &c : cases)
    {
      set_attr(0x40, c.out, c.local | 0x1000);
      EXPECT_EQ(echo, c.echo);

      u = {};
      u.mr[0] = Vlog::Op_get_attr;
      EXPECT_EQ(op(QB_CAP_RIGHT_W, tag(QB_PROTO_LOG, 1)).raw, qb_msg_tag(0, 4, 0, 0).raw);
      EXPECT_EQ(u.mr[0], Mword(Vlog::Op_get_attr));
      EXPECT_EQ(u.mr[1], 0x40u);
      EXPECT_EQ(u.mr[2], c.out | Vlog::Onlcr);   // always set
      EXPECT_EQ(u.mr[3], c.local | 0x1000);
    }
}

TEST_F(Vlog_test, protocol_answers_and_errors)
{
  struct Case
  {
    char const *what;
    qb_msg_tag_t t;
    Mword op;
    Mword reply;
  } const cases[] = {
    { "other label", tag(QB_PROTO_TASK, 1), 0, qb_msg_tag(-QB_EBADPROTO, 0, 0, 0).raw },
    { "console without words", tag(QB_PROTO_LOG, 0), 0, qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0).raw },
    { "icu without words", tag(QB_PROTO_ICU, 0), 2, qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0).raw },
    { "unknown console op", tag(QB_PROTO_LOG, 1), 4, qb_msg_tag(-QB_ENOSYS, 0, 0, 0).raw },
    { "icu info", tag(QB_PROTO_ICU, 1), Vlog::Op_info, qb_msg_tag(0, 3, 0, 0).raw },
    { "icu info too long", tag(QB_PROTO_ICU, 62, 1), Vlog::Op_info,
      qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0).raw },
    { "msi info", tag(QB_PROTO_ICU, 4), Vlog::Op_msi_info, qb_msg_tag(-QB_ENOSYS, 0, 0, 0).raw },
    { "icu op above 6", tag(QB_PROTO_ICU, 2), 7, qb_msg_tag(-QB_ENOSYS, 0, 0, 0).raw },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      u = {};
      u.mr[0] = c.op;
      EXPECT_EQ(op(QB_CAP_RIGHTS_WS, c.t).raw, c.reply);
    }
  u.mr[0] = Vlog::Op_info;
  op(0, tag(QB_PROTO_ICU, 1));
  EXPECT_EQ(u.mr[0], 0u);
  EXPECT_EQ(u.mr[1], 1u);
  EXPECT_EQ(u.mr[2], 0u);
}

TEST_F(Vlog_test, a_write_call_goes_on_with_its_receive_phase)
{
  u.mr[0] = Vlog::Op_write;
  u.mr[1] = 2;
  u.mr[2] = 'o' | ('k' << 8);
  Syscall_frame f = {};
  f.tag = tag(QB_PROTO_LOG, 3).raw;
  log->invoke(QB_OP_CALL, QB_CAP_RIGHT_W, &f, &u);
  EXPECT_EQ(con.text, "ok");
  EXPECT_EQ(receive_phases, 1u);
  EXPECT_EQ(f.tag, tag(QB_PROTO_LOG, 3).raw);

  // Send only: a reply would be discarded, an error is not.
  u.mr[0] = Vlog::Op_get_attr;
  u.mr[1] = 0x55;
  f.tag = tag(QB_PROTO_LOG, 1).raw;
  log->invoke(QB_OP_SEND, QB_CAP_RIGHT_W, &f, &u);
  EXPECT_EQ(f.tag, tag(QB_PROTO_LOG, 1).raw);
  EXPECT_EQ(u.mr[1], 0x55u);
  EXPECT_EQ(receive_phases, 1u);
}

} // namespace
