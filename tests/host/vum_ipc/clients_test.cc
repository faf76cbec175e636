// The protocol clients: request words, length limits, the waiting rule of a name
// lookup, a whole range in aligned pieces, and the path lookup.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "fake_kernel.h"
#include "ipc/clients.h"
#include "sys/sys.h"

using namespace Tavo;

namespace {
struct Clients : ::testing::Test
{
  void SetUp() override { Fake_kernel::reset(); }
  static std::vector<Fake_kernel::Call> sleeps()
  {
    std::vector<Fake_kernel::Call> v;
    for (auto const &c : Fake_kernel::calls)
      if (c.sel == 0xfffff802u)
        v.push_back(c);
    return v;
  }
  static size_t queries() { return Fake_kernel::calls_to(0x7000).size(); }
};

qb_msg_tag_t not_yet(Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-11, 0, 0, 0); }
}

TEST_F(Clients, QueryTimeoutWaits)
{
  struct Case { int timeout; std::vector<unsigned> pauses_ms; };
  Case const cases[] = { { 0, {} }, { 10, {} }, { 30, { 10, 20 } }, { 100, { 10, 20, 40, 80 } } };
  for (Case const &c : cases)
    {
      Fake_kernel::reset();
      Fake_kernel::answer = not_yet;
      EXPECT_EQ(Namespace::query_timeout(0x7000, "x", 0x20000, c.timeout), -11);
      auto s = sleeps();
      // Attempts: one more than the pauses, except that 30 ms stops at its second try.
      EXPECT_EQ(queries(), c.pauses_ms.size() + (c.timeout == 30 ? 0 : 1)) << c.timeout;
      size_t n = c.timeout == 30 ? 1 : c.pauses_ms.size();
      ASSERT_EQ(s.size(), n) << c.timeout;
      for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(s[i].to.raw, qb_sleep_timeout(c.pauses_ms[i] * 1000ull).raw) << c.timeout;
    }
  EXPECT_EQ(Namespace::query_timeout(0x7000, "", 0, 0x20000, 5), -22);
  EXPECT_EQ(Namespace::query_timeout(0x7000, "x", 0x20000, -1), -22);
}

TEST_F(Clients, NameLimitsAndWords)
{
  std::string n245(245, 'a'), n241(241, 'a');
  qb_umword_t item[2];
  EXPECT_EQ(Namespace::query(0x7000, n245.data(), 245, 0, nullptr, nullptr, nullptr, item), -1002);
  EXPECT_EQ(Namespace::unlink(0x7000, n245.data(), 245), -1002);
  EXPECT_EQ(Namespace::register_obj(0x7000, 0, n241.data(), 241, QB_INVALID_CAP), -1002);
  EXPECT_TRUE(Fake_kernel::calls.empty());

  EXPECT_EQ(Namespace::register_obj(0x7000, 5, "abcde", 5, 0x9000 | 0x3), 0);
  auto const &c = Fake_kernel::calls.back();
  EXPECT_EQ(c.mr, (std::vector<qb_umword_t>{ 1, 5, 5, 0x64636261, 0x65, 0x8, 0x9033 }));
  EXPECT_EQ(qb_msg_tag_label(c.tag), TAVO_PROTO_NAMESPACE);

  // A query whose reply carries no item is malformed.
  EXPECT_EQ(Namespace::query(0x7000, "a", 1, 0x2000a, nullptr, nullptr, nullptr, item), -1001);
}

TEST_F(Clients, QueryPathFollowsPartialResults)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *u) {
    std::string name(reinterpret_cast<char const *>(&c.mr[2]), c.mr[1]);
    bool const partial = name == "rom/tesk";
    u->mr[0] = 0;
    u->mr[1] = partial ? 4 : 0;
    std::memcpy(&u->mr[2], "tesk", 4);
    u->mr[3] = QB_RCV_ITEM_CAP_MAPPED;
    u->mr[4] = 0;
    return qb_msg_tag(partial ? 0x20 : 0, 3, 1, 0);
  };
  EXPECT_EQ(Namespace::query_path(0x7000, "rom/tesk", 8, 0x20000), 0);
  ASSERT_EQ(Fake_kernel::calls.size(), 2u);
  EXPECT_EQ(Fake_kernel::calls[1].sel & QB_CAP_MASK, 0x20000u) << "the second query goes to the target";
  EXPECT_EQ(std::string(reinterpret_cast<char const *>(&Fake_kernel::calls[1].mr[2]), 4), "tesk");
  EXPECT_EQ(Fake_kernel::calls[0].br0, 0x2000au);
}

namespace {
std::vector<unsigned> windows;     // receive-window orders of the map requests

// A dataspace server that maps what is asked.
qb_msg_tag_t map_as_asked(Fake_kernel::Call const &, qb_utcb_t *u)
{
  windows.push_back(qb_fpage_order(qb_fpage_from_raw(u->br[1])));
  u->mr[0] = 8 | (u->br[1] & 0xff0);
  u->mr[1] = u->br[1];
  return qb_msg_tag(0, 0, 1, 0);
}
}

TEST_F(Clients, MapAllPieces)
{
  struct Case { qb_addr_t lo, hi; std::vector<unsigned> orders; };
  Case const cases[] = {
    { 0x100000, 0x300000, { 20, 20 } },
    { 0x1000, 0x4000, { 12, 13 } },
    { 0x1800, 0x2800, { 12, 12 } },
    { 0x40000000, 0xc0000000, { 30, 30 } },
    { 0x5000, 0x5000, {} },
  };
  for (Case const &c : cases)
    {
      Fake_kernel::reset();
      windows.clear();
      Fake_kernel::answer = map_as_asked;
      EXPECT_EQ(Dataspace::map_all(0x9000, 0, 4, c.lo, c.hi), 0);
      EXPECT_EQ(windows, c.orders) << std::hex << c.lo;
    }
}

TEST_F(Clients, MapAllRefusesPiecesBelowAPage)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
    u->mr[0] = 8 | (qb_fpage_mem(0, 11, 7).raw & 0xff0);
    u->mr[1] = 0;
    return qb_msg_tag(0, 0, 1, 0);
  };
  EXPECT_EQ(Dataspace::map_all(0x9000, 0, 4, 0x1000, 0x3000), -22);
  EXPECT_EQ(Fake_kernel::calls.size(), 1u);
}

TEST_F(Clients, DataspaceWordsAndInfo)
{
  EXPECT_EQ(Dataspace::info(QB_INVALID_CAP), 0u);
  EXPECT_TRUE(Fake_kernel::calls.empty());
  int err = 0;
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-39, 0, 0, 0); };
  EXPECT_EQ(Dataspace::info(0x9000, nullptr, &err), 0u);
  EXPECT_EQ(err, -39) << "a failure is told apart from an empty dataspace";
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
    u->mr[0] = 0x10000;
    u->mr[1] = 0;
    u->mr[2] = 5;
    return qb_msg_tag(0, 4, 0, 0);
  };
  qb_umword_t f = 0;
  EXPECT_EQ(Dataspace::info(0x9000, &f, &err), 0x10000u);
  EXPECT_EQ(f, 5u);
  EXPECT_EQ(err, 0);
  Fake_kernel::answer = nullptr;
  EXPECT_EQ(Dataspace::copy_in(0x9000, 0x1000, QB_INVALID_CAP, 0, 1), -1003);
  EXPECT_EQ(Dataspace::copy_in(0x9000, 0x1000, 0xa000 | 7, 0x2000, 0x3000), 0);
  EXPECT_EQ(Fake_kernel::calls.back().mr,
            (std::vector<qb_umword_t>{ 3, Fake_kernel::calls.back().mr[1], 0x1000, 0, 0x2000, 0, 0x3000, 0, 8, 0xa037 }));
  EXPECT_EQ(Mem_alloc::alloc(0x11000, 0x10000, 0x20000, 8, 12, 0x77), 0);
  EXPECT_EQ(Fake_kernel::calls.back().mr,
            (std::vector<qb_umword_t>{ 0x4000, 0x40081, 0x10000, 0x40001, 8, 0x40001, 12, 0x40001, 0x77 }));
  EXPECT_EQ(Fake_kernel::calls.back().br0, 0x2000au);
}

TEST_F(Clients, AttachLimits)
{
  qb_addr_t start = 0;
  std::string n(216, 'n');
  struct Case { unsigned len; qb_cap_sel_t ds; int result; };
  Case const cases[] = {
    { 217, QB_INVALID_CAP, -1002 },    // the name limit
    { ~0u, QB_INVALID_CAP, -1002 },
    { 205, QB_INVALID_CAP, -1002 },    // the backing offset would end behind byte 251
    { 204, QB_INVALID_CAP, 0 },        // it ends at byte 248
    { 204, 0x9000, -1002 },            // 4 bytes are no room for the item
    { 196, 0x9000, 0 },
  };
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
    u->mr[0] = 0x40000;
    return qb_msg_tag(0, 1, 0, 0);
  };
  for (Case const &c : cases)
    EXPECT_EQ(Rm::attach(0x10000, &start, 0x1000, 1, c.ds, 0, 12, 0, n.data(), c.len, 0), c.result) << c.len;
  EXPECT_EQ(start, 0x40000u);
  EXPECT_EQ(Fake_kernel::calls.size(), 2u);
  EXPECT_EQ(qb_msg_tag_words(Fake_kernel::calls[0].tag), 62u);
  EXPECT_EQ(qb_msg_tag_items(Fake_kernel::calls[1].tag), 1u);
}

TEST_F(Clients, FindFillsWhatTheReplyHolds)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
    u->mr[0] = 0x1000;
    u->mr[1] = 0x2000;
    u->mr[2] = 3;
    return qb_msg_tag(0, 3, 0, 0);
  };
  qb_addr_t a = 0;
  qb_umword_t s = 0, f = 0;
  qb_uint64_t o = 9;
  EXPECT_EQ(Rm::find(0x10000, &a, &s, &f, &o, nullptr), -1001);
  EXPECT_EQ(a, 0x1000u);
  EXPECT_EQ(s, 0x2000u);
  EXPECT_EQ(f, 3u);
  EXPECT_EQ(o, 9u);
}

TEST_F(Clients, ResolvePathCap)
{
  Env_cap_entry table[3] = {};
  table[0].cap = 0x16000;
  std::memcpy(table[0].name, "rom", 3);
  table[1].cap = 0x17000;
  std::memcpy(table[1].name, "sixteen_chars_ab", 16);
  table[2].flags = Env_cap_entry::End_flags;
  Env env{};
  env.caps = qb_addr_t(uintptr_t(table));
  struct Slots : Slot_alloc
  {
    int freed = 0;
    qb_cap_sel_t alloc() override { return 0x30000; }
    void free(qb_cap_sel_t) override { ++freed; }
  } slots;
  struct Case { char const *path; long result; size_t calls; };
  Case const cases[] = {
    { "rom", 0x16000, 0 },
    { "/rom", 0x16000, 0 },
    { "ro", -2, 0 },
    { "nope/x", -2, 0 },
    { "sixteen_chars_ab", 0x17000, 0 },
    { "rom/tesk", 0x30000, 1 },
  };
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
    u->mr[0] = 0;
    u->mr[1] = 0;
    u->mr[2] = QB_RCV_ITEM_CAP_MAPPED;
    return qb_msg_tag(0, 2, 1, 0);
  };
  for (Case const &c : cases)
    {
      Fake_kernel::calls.clear();
      EXPECT_EQ(resolve_path_cap(&env, slots, c.path, unsigned(std::strlen(c.path)), 0), c.result) << c.path;
      EXPECT_EQ(Fake_kernel::calls.size(), c.calls) << c.path;
    }
  EXPECT_EQ(std::string(reinterpret_cast<char const *>(&Fake_kernel::calls[0].mr[2]), 4), "tesk");
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-2, 0, 0, 0); };
  EXPECT_EQ(resolve_path_cap(&env, slots, "rom/x", 5, 0), -2);
  EXPECT_EQ(slots.freed, 1) << "the slot goes back on failure";
  Env none{};
  EXPECT_EQ(resolve_path_cap(&none, slots, "rom", 3, 0), -2);
}
