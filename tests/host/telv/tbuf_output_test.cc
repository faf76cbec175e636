// Entry lines as the viewer and the dumps show them.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "debugger/string_buffer.h"
#include "debugger/tbuf.h"
#include "debugger/tbuf_output.h"
#include "debugger/trace_formatter.h"
#include "fakes/fakes.h"

namespace {

void ctx_as_id(String_buffer &buf, Mword ctx, bool) { buf.printf("%04lx", static_cast<unsigned long>(ctx)); }
bool space_of_task_5(Mword space, Mword *id)
{
  if (space != 0xc0005000)
    return false;
  *id = 5;
  return true;
}

std::string trimmed(char const *s)
{
  std::string t(s);
  return t.substr(0, t.find_last_not_of(' ') + 1);
}

struct Lines : ::testing::Test
{
  void SetUp() override
  {
    Telv_tbuf_output::register_static_formatters();
    Telv_tbuf_output::context_text = ctx_as_id;
    Telv_tbuf_output::space_task_id = space_of_task_5;
  }

  static Tb_entry entry(uint8_t type)
  {
    Tb_entry e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.ctx = 0x12;
    e.ip = 0x10074;
    return e;
  }

  static std::string line(Tb_entry const &e)
  {
    char buf[Telv_tbuf_output::Line_width];
    String_buffer sb(buf, sizeof(buf));
    Telv_tbuf_output::print_entry(sb, e);
    EXPECT_EQ(std::strlen(buf), sizeof(buf) - 1);   // blank-filled to the end
    return trimmed(buf);
  }

  static Tb_entry ipc(Mword sel, Mword tag, Mword w0, Mword w1, Mword timeouts)
  {
    Tb_entry e = entry(Tb_entry::Ipc);
    e.at<Mword>(36) = tag;
    e.at<Mword>(40) = w0;
    e.at<Mword>(44) = w1;
    e.at<Mword>(48) = sel;
    e.at<Mword>(52) = 0x2a;
    e.at<Mword>(56) = 0;
    e.at<Mword>(60) = timeouts;
    return e;
  }
};

TEST(String_buffer, fits_exact_fit_cut_and_full)
{
  char buf[6];
  String_buffer a(buf, sizeof(buf));
  EXPECT_TRUE(a.printf("ab"));
  EXPECT_TRUE(a.printf("cde"));          // exactly fills: 5 characters and the NUL
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(a.space(), 1u);
  EXPECT_FALSE(a.printf("f"));
  EXPECT_EQ(a.space(), 0u);
  EXPECT_FALSE(a.printf("g"));
  EXPECT_STREQ(buf, "abcde");
  String_buffer b(buf, sizeof(buf));
  EXPECT_FALSE(b.printf("%s", "123456789"));
  EXPECT_STREQ(buf, "12345");
  EXPECT_EQ(b.length(), 5u);
}

TEST(Print_timeout_us, ranges)
{
  struct Case { Signed64 us; bool eq; char const *text; } const cases[] = {
    { 0, false, "0u" }, { 999, false, "999u" }, { 1000, false, "1.0m" }, { 1024, false, "1.0m" },
    { 9999, false, "9.9m" }, { 10000, false, "10m" }, { 999999, false, "999m" },
    { 1000000, false, "1.0s" }, { 9999999, false, "9.9s" }, { 10000000, false, "10s" },
    { 99999999, false, "99s" }, { 100000000, false, ">99s" }, { -100000000, true, "<-99s" },
    { -1500, true, "=-1.5m" }, { 250, true, "=250u" },
  };
  for (Case const &c : cases)
    {
      char buf[32];
      String_buffer sb(buf, sizeof(buf));
      Telv_tbuf_output::print_timeout_us(sb, c.us, c.eq);
      EXPECT_STREQ(buf, c.text) << c.us;
    }
}

TEST(Print_tag, labels_flags_words_and_items)
{
  struct Case { Mword tag; char const *text; } const cases[] = {
    { 0xfff40002, "Kthread,w=2,i=0" }, { 0xfff42002, "Kthread,S,w=2,i=0" },
    { 0xfff4f0c1, "Kthread,FSPE,w=1,i=3" }, { 0x40050000, "rm,w=0,i=0" },
    { 0x400a0000, "400a,w=0,i=0" }, { 0xfff90000, "fff9,w=0,i=0" },   // -7 has no name
    { 0xffe80000, "Ksmc,w=0,i=0" },
  };
  for (Case const &c : cases)
    {
      char buf[64];
      String_buffer sb(buf, sizeof(buf));
      Telv_tbuf_output::print_tag(sb, c.tag);
      EXPECT_STREQ(buf, c.text) << std::hex << c.tag;
    }
}

TEST_F(Lines, page_faults_access_and_kind_letters)
{
  struct Case { Mword err, space; char const *text; } const cases[] = {
    { 0x10000044, 0xc0005000,
      " 0 pf:  0012 pfa=00001234 ip=00010074 (w-) spc=0xc0005000 (DID=5) err=10000044" },
    { 0x14000044, 0xc0005000,
      " 0 pf:  0012 pfa=00001234 ip=00010074 (W-) spc=0xc0005000 (DID=5) err=14000044" },
    { 0x14000008, 0xc0006000,
      " 0 pf:  0012 pfa=00001234 ip=00010074 (Rp) spc=0xc0006000 (DID=???) err=14000008" },
    { 0x04000004, 0xc0005000,
      " 0 pf:  0012 pfa=00001234 ip=00010074 (X-) spc=0xc0005000 (DID=5) err=4000004" },
  };
  for (Case const &c : cases)
    {
      Tb_entry e = entry(Tb_entry::Pf);
      e.at<Mword>(36) = 0x1234;
      e.at<Mword>(40) = c.err;
      e.at<Mword>(44) = c.space;
      EXPECT_EQ(line(e), c.text);
    }
}

TEST_F(Lines, ipc_calls)
{
  struct Case { Mword sel, tag, w0, w1, to; char const *tail; } const cases[] = {
    // A call to a thread with operation names and both timeouts infinite.
    { 0x7003, 0xfff40002, 1, 0x10000, 0,
      "ipc: 0012 call ipc->[C:7003] DID=2a L=0 [Kthread,w=2,i=0] (Ex_regs,10000) TO=INF/INF" },
    // Receive only: no tag, timeout word 0.
    { 0x0002, 0, 0, 0, 0, "ipc: 0012 recv->[C:2] DID=2a L=0 TO=INF" },
    // Send timeouts: 0x400 is zero, mantissa 1 with exponent 10 is 1024 us.
    { 0x0001, 0x40050003, 7, 8, 0x04000000,
      "ipc: 0012 send->[C:1] DID=2a L=0 [rm,w=3,i=0] (7,8,...) TO=0" },
    { 0x0001, 0x40050001, 7, 8, 0x28010000, "ipc: 0012 send->[C:1] DID=2a L=0 [rm,w=1,i=0] (7) TO=1.0m" },
    // An invalid capability, an IRQ trigger and a log write.
    { 0x0801, 0xffff0000, 0, 0, 0, "ipc: 0012 send->[C:INV] DID=2a L=0 [Kirq,w=0,i=0] (trigger) TO=INF" },
    { 0x0003, 0xfff30002, 0, 5, 0,
      "ipc: 0012 call ipc->[C:3] DID=2a L=0 [Klog,w=2,i=0] (Write,len=5,'...') TO=INF/INF" },
    // Absolute timeouts: not shown for a send phase; relative to the entry's clock
    // for a receive-only call.
    { 0x0003, 0xfff40000, 0, 0, 0x80008000, "ipc: 0012 call ipc->[C:3] DID=2a L=0 [Kthread,w=0,i=0] TO=abs-N/A/abs-N/A" },
    { 0x0002, 0, 3000, 0, 0x8000, "ipc: 0012 recv->[C:2] DID=2a L=0 TO=abs=3000,rel=2.0m" },
  };
  for (Case const &c : cases)
    {
      Tb_entry e = ipc(c.sel, c.tag, c.w0, c.w1, c.to);
      e.kclock = 1000;
      EXPECT_EQ(line(e), std::string(" 0 ") + c.tail);
    }
}

TEST_F(Lines, ipc_results_and_pairing)
{
  Tb_entry res = entry(Tb_entry::Ipc_res);
  res.at<Mword>(36) = 0x8000;          // error
  res.at<Mword>(48) = 0x3;             // timeout in the receive phase
  res.at<Mword>(52) = 0x77;
  res.at<Mword>(56) = 0x3;
  res.at<Mword>(60) = 41;
  EXPECT_EQ(line(res), " 0      0012 answ [E] L=77 err=3 (timeout/rcv) ()");

  res.at<Mword>(36) = 0xfff40002;
  res.at<Mword>(40) = 0xa;
  res.at<Mword>(44) = 0xb;
  res.at<uint8_t>(35) = 1;
  EXPECT_EQ(line(res), " 0      [np] 0012 answ [Kthread,w=2,i=0] L=77 err=0 (OK) (a,b)");

  Tb_entry call = ipc(0x3, 0, 0, 0, 0);
  call.number = 41;
  Trace_entry_formatter const *fc = Telv_tbuf::formatter_of(Tb_entry::Ipc);
  Trace_entry_formatter const *fr = Telv_tbuf::formatter_of(Tb_entry::Ipc_res);
  ASSERT_TRUE(fc && fr);
  EXPECT_EQ(fc->pair_kind(call), 2u);
  EXPECT_EQ(fr->pair_kind(res), 255u);
  EXPECT_EQ(fc->pair_match(call, res), 255u);
  EXPECT_EQ(fr->pair_match(res, call), 2u);
  EXPECT_EQ(fr->pair_ref(res), 41u);
  call.number = 40;
  EXPECT_EQ(fc->pair_match(call, res), 0u);
}

TEST_F(Lines, kernel_events_and_breakpoints)
{
  Tb_entry ke = entry(Tb_entry::Ke);
  std::strcpy(&ke.at<char>(36), "hello");
  EXPECT_EQ(line(ke), " 0 ke:  0012 \"hello\" @ 00010074");
  static char const far_text[] = "far away";
  ke.at<uint16_t>(36) = 0x100;
  ke.at<Mword>(40) = Mword(reinterpret_cast<uintptr_t>(far_text));
  EXPECT_EQ(line(ke), " 0 ke:  0012 \"far away\" @ 00010074");

  Tb_entry reg = entry(Tb_entry::Ke_reg);
  reg.at<Mword>(36) = 1;
  reg.at<Mword>(40) = 2;
  reg.at<Mword>(44) = 3;
  std::memcpy(&reg.at<char>(48), "0123456789ABCDEF", 16);   // only 11 are taken
  EXPECT_EQ(line(reg), " 0 ke:  0012 \"0123456789A\" 00000001 00000002 00000003 @ 00010074");

  Tb_entry bp = entry(Tb_entry::Bp);
  bp.at<Mword>(36) = 0x2000;
  bp.at<Mword>(40) = 2;
  bp.at<Mword>(44) = 0xbeef;
  bp.at<Mword>(48) = 1;
  EXPECT_EQ(line(bp), " 0 bw:  0012 @ 00010074 [00002000]=beef");
  bp.at<Mword>(48) = 2;
  EXPECT_EQ(line(bp), " 0 bp:  0012 @ 00010074 [00002000]");

  EXPECT_EQ(line(entry(Tb_entry::Ke_bin)), " 0 ke:  0012 BINDATA @ 00010074");
  EXPECT_EQ(line(entry(4)), " 0  << no format_entry_fn for type 4 registered >>");
}

struct Seven_formatter : Trace_entry_formatter
{
  void print(String_buffer &buf, Tb_entry const &e) const override
  { buf.printf("seven %lu", static_cast<unsigned long>(e.at<Mword>(36))); }
};
Seven_formatter const seven;
Trace_entry_formatter const *type_10_is_seven(unsigned type) { return type == 10 ? &seven : nullptr; }
char const *short_names(unsigned type) { return type == 10 ? "svn" : type == 11 ? "gen" : nullptr; }

TEST_F(Lines, log_events_with_and_without_a_formatter)
{
  Telv_tbuf::log_event_formatter = type_10_is_seven;
  Telv_tbuf_output::log_event_short_name = short_names;
  Tb_entry e = entry(10);
  e.at<Mword>(36) = 7;
  EXPECT_EQ(line(e), " 0 svn: 0012 seven 7");
  e.type = 11;
  std::strcpy(&e.at<char>(48), "txt");
  EXPECT_EQ(line(e), " 0 gen: 0012 \"txt\" 00000007 00000000 00000000 @ 00010074");
  Telv_tbuf_output::toggle_names();
  EXPECT_EQ(line(e), " 0 gen: 0012                  \"txt\" 00000007 00000000 00000000 @ 00010074");
  Telv_tbuf_output::toggle_names();
  Telv_tbuf::log_event_formatter = nullptr;
}

TEST(Format_registry, second_registration_and_dynamic_types_stop_the_kernel)
{
  Telv_tbuf_output::register_static_formatters();
  auto fn = [](String_buffer &, Tb_entry const &, char const *, int) {};
  EXPECT_THROW(Telv_tbuf_output::register_ff(Tb_entry::Ipc, fn), Fake::Kernel_stop);
  EXPECT_THROW(Telv_tbuf_output::register_ff(9, fn), Fake::Kernel_stop);
  Telv_tbuf_output::register_ff(4, fn);   // a free slot takes it
}

} // namespace
