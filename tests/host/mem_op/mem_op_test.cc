#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "objects/mem/mem_op.h"

namespace {

// Mappings by virtual base: {physical base, order}; everything else is a hole of the
// order the table walk would report (2 MiB here unless given).
struct Fake_space : Mem_op::Space_view
{
  struct Mapping { Unsigned64 phys; unsigned order; };
  std::map<Address, Mapping> maps;
  std::vector<Address> lookups;
  unsigned hole_order = 21;

  bool lookup(Address va, Unsigned64 *phys, unsigned *order) override
  {
    lookups.push_back(va);
    for (auto const &[base, m] : maps)
      if (va >= base && va - base < (Address(1) << m.order))
        {
          *phys = m.phys;
          *order = m.order;
          return true;
        }
    *order = hole_order;
    return false;
  }
};

struct Fake_cache : Mem_op::Cache_ops
{
  std::vector<std::string> ops;
  void clean(Unsigned64 p, Mword s) override { ops.push_back(op("clean", p, s)); }
  void clean_inv(Unsigned64 p, Mword s) override { ops.push_back(op("clean_inv", p, s)); }
  void inv_icache() override { ops.push_back("icache"); }
  void flush_all() override { ops.push_back("flush_all"); }

  static std::string op(char const *what, Unsigned64 p, Mword s)
  {
    char buf[64];
    snprintf(buf, sizeof(buf), "%s %llx+%lx", what, (unsigned long long)p, (unsigned long)s);
    return buf;
  }
};

struct Mem_op_test : ::testing::Test
{
  Fake_space space;
  Fake_cache cache;
  void SetUp() override
  {
    space.maps[0x10000] = { 0x80100000, 12 };
    space.maps[0x11000] = { 0x80200000, 12 };
  }
  std::vector<std::string> run(Mword op, Address start, Address end)
  {
    Mem_op::user_cache_op(op, start, end, space, cache);
    return cache.ops;
  }
};

TEST_F(Mem_op_test, empty_and_reversed_ranges_do_nothing)
{
  EXPECT_TRUE(run(Mem_op::Clean, 0x10000, 0x10000).empty());
  EXPECT_TRUE(run(Mem_op::Clean, 0x11000, 0x10000).empty());
  EXPECT_TRUE(space.lookups.empty());
}

TEST_F(Mem_op_test, flush_all_even_for_an_empty_range_but_not_a_reversed_one)
{
  EXPECT_EQ(run(Mem_op::Flush_all, 0x5000, 0x5000), std::vector<std::string>{"flush_all"});
  cache.ops.clear();
  EXPECT_TRUE(run(Mem_op::Flush_all, 0x6000, 0x5000).empty());
}

TEST_F(Mem_op_test, each_mapping_is_maintained_at_its_physical_place_up_to_end)
{
  // From the middle of one page into the middle of the next, which lies elsewhere.
  auto ops = run(Mem_op::Clean_inv, 0x10800, 0x11100);
  EXPECT_EQ(ops, (std::vector<std::string>{"clean_inv 80100800+800", "clean_inv 80200000+100"}));
}

TEST_F(Mem_op_test, operations_by_number)
{
  struct Case { Mword op; std::vector<std::string> ops; } cases[] = {
    { Mem_op::Clean, { "clean 80100000+1000", "icache" } },
    { Mem_op::Coherent, { "clean 80100000+1000", "icache", "icache" } },
    { Mem_op::Clean_inv, { "clean_inv 80100000+1000" } },
    { Mem_op::Clean_inv_2, { "clean_inv 80100000+1000" } },
    { Mem_op::Clean_inv_4, { "clean_inv 80100000+1000" } },
    { 6, {} },
    { 0xffffffff, {} },
  };
  for (auto const &c : cases)
    {
      cache.ops.clear();
      space.lookups.clear();
      EXPECT_EQ(run(c.op, 0x10000, 0x11000), c.ops) << c.op;
      EXPECT_EQ(space.lookups.size(), 1u) << "the range is walked for op " << c.op;
    }
}

TEST_F(Mem_op_test, unmapped_holes_are_skipped_whole)
{
  // 0x200000-0x600000: two 2 MiB holes, two lookups, nothing maintained.
  EXPECT_TRUE(run(Mem_op::Clean, 0x200000, 0x600000).empty());
  EXPECT_EQ(space.lookups, (std::vector<Address>{0x200000, 0x400000}));
}

TEST_F(Mem_op_test, range_to_the_top_of_the_address_space_ends)
{
  space.hole_order = 30;
  EXPECT_TRUE(run(Mem_op::Clean, 0xc0000000, 0xffffffff).empty());
  EXPECT_EQ(space.lookups.size(), 1u);
  space.lookups.clear();
  space.maps[0xfffff000] = { 0x80300000, 12 };
  EXPECT_EQ(run(Mem_op::Clean_inv, 0xfffff000, 0xffffffff),
            std::vector<std::string>{"clean_inv 80300000+fff"});
}

} // namespace
