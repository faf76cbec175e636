// The debugger object's request decoding: tags and words in, reply, console text,
// debugger entries and trace records out, with the rights each request needs.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "debugger/views/task_images.h"
#include "debugger/views/telv_object_ops.h"

namespace {

using namespace Telv_object_ops;

Kobject_iface *const some_object = reinterpret_cast<Kobject_iface *>(0x1000);

struct Fake_env : Telv_object_env
{
  std::string out, entered, commands;
  std::vector<Tb_entry> entries;
  bool cleared = false, dumped = false;
  Mword cap_rights = QB_CAP_RIGHTS_RWS;
  std::vector<Mword> looked_up;
  Mword op_seen = 0, word0_seen = ~0u;

  void enter(char const *r) override { entered = r; }
  void enter_text(char const *t, size_t n) override { entered = "user \"" + std::string(t, n) + "\""; }
  void run_commands(char const *t, size_t n) override { commands.assign(t, n); }
  void put(char const *t, size_t n) override { out.append(t, n); }
  Tb_entry *new_entry(unsigned type) override
  {
    entries.emplace_back();
    Tb_entry &e = entries.back();
    std::memset(&e, 0x55, sizeof(e));
    e.number = 7 + Tb_entry::Uncommitted;
    e.type = uint8_t(type);
    return &e;
  }
  void clear_tbuf() override { cleared = true; }
  void kmem_dump() override { dumped = true; }
  bool lookup(Mword index, Cap *c) override
  {
    looked_up.push_back(index);
    if (index != 3)
      return false;
    *c = Cap{ some_object, cap_rights };
    return true;
  }
  qb_msg_tag_t object_op(Mword op, Cap const &, Mword, qb_msg_tag_t, qb_utcb_t *in, qb_utcb_t *) override
  {
    op_seen = op;
    word0_seen = in->mr[0];
    return qb_msg_tag(0, 1, 0, 0);
  }
};

struct Telv_object_test : ::testing::Test
{
  Fake_env env;
  qb_utcb_t u{};

  // words: word 0 the operation, then the given words; items: a capability item
  // naming `index` follows them.
  qb_msg_tag_t call(std::vector<Mword> words, unsigned items = 0, Mword rights = QB_CAP_RIGHTS_WS,
                    int label = QB_PROTO_DEBUGGER, Mword fpage_type = QB_FPAGE_OBJ, Mword index = 3)
  {
    for (unsigned i = 0; i < words.size(); ++i)
      u.mr[i] = words[i];
    unsigned n = unsigned(words.size());
    if (items)
      {
        u.mr[n] = 0;
        u.mr[n + 1] = (index << 12) | fpage_type;
      }
    return handle(env, rights, qb_msg_tag(label, n, items, 0), &u, &u);
  }
  // The head words, then the bytes of t packed into words (zero-padded).
  static std::vector<Mword> pack(std::vector<Mword> head, char const *t, size_t n = ~size_t(0))
  {
    if (n == ~size_t(0))
      n = std::strlen(t);
    std::vector<Mword> w((n + 3) / 4, 0);
    std::memcpy(w.data(), t, n);
    head.insert(head.end(), w.begin(), w.end());
    return head;
  }
  static int label(qb_msg_tag_t t) { return qb_msg_tag_label(t); }
};

TEST_F(Telv_object_test, failure_table)
{
  struct Case { char const *what; std::vector<Mword> words; unsigned items; int label; int expect; };
  Case const cases[] = {
    { "wrong protocol", { 0x301, 'x' }, 0, -13, -39 },
    { "only an item", {}, 1, QB_PROTO_DEBUGGER, -1001 },
    { "console with one word", { 0x003 }, 0, QB_PROTO_DEBUGGER, -1001 },
    { "console code 9", { 0x009, 1 }, 0, QB_PROTO_DEBUGGER, -38 },
    { "group 4", { 0x400, 1, 2 }, 0, QB_PROTO_DEBUGGER, -38 },
    { "group 5 other code", { 0x501 }, 0, QB_PROTO_DEBUGGER, -38 },
    { "0x201 one word", { 0x201 }, 0, QB_PROTO_DEBUGGER, -1001 },
    { "0x204 four words", { 0x204, 1, 2, 3 }, 0, QB_PROTO_DEBUGGER, -1001 },
    { "tbuf code 6", { 0x206, 1, 2 }, 0, QB_PROTO_DEBUGGER, -38 },
    { "tbuf code 0", { 0x200, 1, 2 }, 0, QB_PROTO_DEBUGGER, -38 },
  };
  for (Case const &c : cases)
    {
      env = Fake_env();
      EXPECT_EQ(label(call(c.words, c.items, QB_CAP_RIGHTS_WS, c.label)), c.expect) << c.what;
      EXPECT_TRUE(env.entries.empty() && env.out.empty() && env.entered.empty()) << c.what;
    }
}

TEST_F(Telv_object_test, console_codes_print_numbers_and_clean_text)
{
  struct Case { Mword code, value; char const *out; };
  Case const cases[] = {
    { 3, 0x1234abcd, "1234abcd" }, { 4, 0xfff12345, "12345" }, { 5, 0x12345678, "5678" },
    { 6, 0x12345678, "678" }, { 7, 0x12345678, "78" }, { 8, 4000000000u, "4000000000" },
    { 1, 'A', "A" }, { 1, 0x1b, "." }, { 1, '\n', "\n" },
  };
  for (Case const &c : cases)
    {
      env.out.clear();
      // Group 3 counts as console output too.
      EXPECT_EQ(call({ (c.code & 1 ? 0x300 : 0) | c.code, c.value }).raw, 0u);
      EXPECT_EQ(env.out, c.out) << c.code;
    }
  env.out.clear();
  // Length 10 of 16 bytes: the escape byte prints as '.', newline and tab as they are.
  EXPECT_EQ(call(pack({ 2, 10 }, "a\033[2Jb\tc\nd-cut")).raw, 0u);
  EXPECT_EQ(env.out, "a.[2Jb\tc\nd");
  env.out.clear();
  // A length beyond the message prints only the bytes present.
  call(pack({ 2, 100 }, "abcdefgh"));
  EXPECT_EQ(env.out, "abcdefgh");
}

TEST_F(Telv_object_test, entering_and_command_strings)
{
  EXPECT_EQ(call({}).raw, 0u);
  EXPECT_EQ(env.entered, "user");

  EXPECT_EQ(call(pack({ 0, 5 }, "hello")).raw, 0u);
  EXPECT_EQ(env.entered, "user \"hello\"");

  // Exactly "*#" is a reason, not a command string.
  env.entered.clear();
  call(pack({ 0, 2 }, "*#"));
  EXPECT_EQ(env.entered, "user \"*#\"");
  EXPECT_EQ(env.commands, "");

  EXPECT_EQ(call(pack({ 0, 5 }, "*#IR+ ")).raw, 0u);
  EXPECT_EQ(env.commands, "IR+");

  // Reboot and console options are the operator's.
  env.commands.clear();
  for (char const *t : { "*#T^", "*#Jw100" })
    {
      EXPECT_EQ(label(call(pack({ 0, Mword(std::strlen(t)) }, t))), -1) << t;
    }
  EXPECT_EQ(env.commands, "");
}

TEST_F(Telv_object_test, a_read_only_capability_prints_but_stops_nothing)
{
  Mword const ro = QB_CAP_RIGHT_S;
  EXPECT_EQ(call(pack({ 2, 2 }, "hi"), 0, ro).raw, 0u);
  EXPECT_EQ(env.out, "hi");
  EXPECT_EQ(label(call({}, 0, ro)), -1);
  EXPECT_EQ(label(call(pack({ 0, 2 }, "hi"), 0, ro)), -1);
  EXPECT_EQ(label(call({ 0x202 }, 0, ro)), -1);
  EXPECT_EQ(label(call({ 0x203 }, 0, ro)), -1);
  EXPECT_EQ(env.entered, "");
  EXPECT_FALSE(env.cleared);
  EXPECT_EQ(env.commands, "");
  // Trace records stay open to everyone.
  EXPECT_EQ(call({ 0x201, 2, 'o' | 'k' << 8 }, 0, ro).raw, 0u);
  EXPECT_EQ(env.entries.size(), 1u);

  EXPECT_EQ(call({ 0x203 }).raw, 0u);
  EXPECT_EQ(env.commands, "*tbufdumpgzip_mode_");
  EXPECT_EQ(call({ 0x202 }).raw, 0u);
  EXPECT_TRUE(env.cleared);
  EXPECT_EQ(call({ 0x500 }).raw, 0u);
  EXPECT_TRUE(env.dumped);
}

TEST_F(Telv_object_test, trace_records)
{
  env.entries.reserve(8);
  call(pack({ 0x201, 30 }, "\001bcdefghijklmnopqrstuvwxyz0123"));
  ASSERT_EQ(env.entries.size(), 1u);
  Tb_entry &ke = env.entries[0];
  EXPECT_EQ(ke.kind(), unsigned(Tb_entry::Ke));
  EXPECT_EQ(ke.number, 7u) << "committed";
  EXPECT_STREQ(&ke.at<char>(36), ".bcdefghijklmnopqrstuvw");

  // 0x204: three values and a text of at most 11 characters, limited to the bytes present.
  // 18 characters claimed, 8 bytes present: the first 8 (under the limit of 11).
  call(pack({ 0x204, 1, 2, 3, 18 }, "regs-tex"));
  Tb_entry &kr = env.entries[1];
  EXPECT_EQ(kr.at<Mword>(36), 1u);
  EXPECT_EQ(kr.at<Mword>(44), 3u);
  EXPECT_STREQ(&kr.at<char>(48), "regs-tex");
  call(pack({ 0x204, 1, 2, 3, 18 }, "regs-text-too-long"));
  EXPECT_STREQ(&env.entries[2].at<char>(48), "regs-text-t");

  // 0x205: raw bytes, at most 23; with one word present only its 4 bytes.
  call({ 0x205, 20, 0x04030201 });
  Tb_entry &kb = env.entries[3];
  EXPECT_EQ(kb.at<Mword>(36), 0x04030201u);
  EXPECT_EQ(kb.at<uint8_t>(40), 0x55) << "nothing past the bytes present";
  std::vector<Mword> w = { 0x205, 100 };
  for (unsigned i = 0; i < 10; ++i)
    w.push_back(0x01010101 * (i + 1));
  call(w);
  Tb_entry &kb2 = env.entries[4];
  EXPECT_EQ(kb2.at<uint8_t>(36 + 22), 6);
  EXPECT_EQ(kb2.at<uint8_t>(36 + 23), 0x55);
}

TEST_F(Telv_object_test, object_requests)
{
  // The item follows the words; word 0 reaches the handler as the low byte.
  EXPECT_EQ(call({ 0x101 }, 1).raw, qb_msg_tag(0, 1, 0, 0).raw);
  EXPECT_EQ(env.op_seen, 0x101u);
  EXPECT_EQ(env.word0_seen, 1u);
  EXPECT_EQ(env.looked_up.back(), 3u);

  // Not an object flexpage: an IPC error, type 8.
  u.error = 0;
  qb_msg_tag_t t = call({ 0x101 }, 1, QB_CAP_RIGHTS_WS, QB_PROTO_DEBUGGER, 0x10);
  EXPECT_EQ(t.raw, QB_MSG_TAG_ERROR);
  EXPECT_EQ(u.error, 8u);
  // No item at all: the same.
  EXPECT_EQ(call({ 0x101, 0 }).raw, QB_MSG_TAG_ERROR);
  // The item would lie past the message registers.
  std::vector<Mword> long_msg(62, 0);
  long_msg[0] = 0x101;
  EXPECT_EQ(call(long_msg, 1).raw, QB_MSG_TAG_ERROR);

  // Empty slot, and indexes past the table (never looked up).
  EXPECT_EQ(label(call({ 0x101 }, 1, QB_CAP_RIGHTS_WS, QB_PROTO_DEBUGGER, QB_FPAGE_OBJ, 4)), -22);
  env.looked_up.clear();
  for (Mword idx : { Mword(0x40000), Mword(0xfffff) })
    EXPECT_EQ(label(call({ 0x101 }, 1, QB_CAP_RIGHTS_WS, QB_PROTO_DEBUGGER, QB_FPAGE_OBJ, idx)), -22);
  EXPECT_TRUE(env.looked_up.empty());
}

TEST_F(Telv_object_test, object_request_rights)
{
  struct Case { Mword op; Mword debugger_rights, named_rights; int expect; };
  Mword const ws = QB_CAP_RIGHTS_WS, ro = QB_CAP_RIGHT_R | QB_CAP_RIGHT_S;
  Case const cases[] = {
    // Naming an object and recording an image: W on the named capability.
    { 0x100, ws, ro, -1 }, { 0x100, ro, ws, 0 }, { 0x107, ws, ro, -1 }, { 0x107, ro, ws, 0 },
    // The address oracle, event switching and the object dump: W on the debugger.
    { 0x102, ro, ws, -1 }, { 0x104, ro, ws, -1 }, { 0x110, ro, ws, -1 }, { 0x110, ws, ro, 0 },
    // Reading ids, names and events needs no right.
    { 0x101, ro, ro, 0 }, { 0x103, ro, ro, 0 }, { 0x105, ro, ro, 0 }, { 0x106, ro, ro, 0 },
  };
  for (Case const &c : cases)
    {
      env.cap_rights = c.named_rights;
      env.op_seen = 0;
      EXPECT_EQ(label(call({ c.op, 0 }, 1, c.debugger_rights)), c.expect) << std::hex << c.op;
      EXPECT_EQ(env.op_seen, c.expect ? 0 : c.op) << std::hex << c.op;
    }
}

TEST(Telv_task_images, newest_first_cut_and_cleaned)
{
  Telv_task_images::reset();
  ASSERT_TRUE(Telv_task_images::add(5, 0x10000, "first", 8));
  ASSERT_TRUE(Telv_task_images::add(6, 0x20000, "other", 8));
  ASSERT_TRUE(Telv_task_images::add(5, 0x30000, "a-name-of-20-chars!!", 24));
  ASSERT_TRUE(Telv_task_images::add(5, 0x40000, "esc\033[31m", 12));
  std::vector<std::string> seen;
  Telv_task_images::for_each(5, [&](Telv_task_images::Record const &r) {
    seen.push_back(std::string(r.name, strnlen(r.name, 16)) + "@" + std::to_string(r.base));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{ "esc.[31m@262144", "a-name-of-20-cha@196608",
                                             "first@65536" }));
  // A full pool answers false and keeps what it has.
  for (unsigned i = 4; i < Telv_task_images::Pool; ++i)
    ASSERT_TRUE(Telv_task_images::add(9, i, "x", 1));
  EXPECT_FALSE(Telv_task_images::add(9, 0, "y", 1));
  Telv_task_images::reset();
}

} // namespace
