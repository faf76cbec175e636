// The region maps and their node pool.
#include <gtest/gtest.h>
#include <random>
#include "map_fixture.h"

namespace {

using Kalvo::Mem_man;
using Kalvo::Mword;

struct MemMan : Map_fixture, ::testing::Test
{
  MemMan() { EXPECT_TRUE(ram.add(reg(0x80000000, 0x80ffffff, 0))); }
};

TEST_F(MemMan, TakingAPageSplitsTheFreeRegionAndTheNextPageMerges)
{
  EXPECT_EQ(ram.alloc(reg(0x80100000, 0x80100fff, 4)), 0x80100000u);
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;800fffff]\n[4:RWX:80100000;80100fff]\n[0:RWX:80101000;80ffffff]\n");
  EXPECT_EQ(ram.alloc(reg(0x80101000, 0x80101fff, 4)), 0x80101000u);
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;800fffff]\n[4:RWX:80100000;80101fff]\n[0:RWX:80102000;80ffffff]\n");
  // The page before joins from the other side, and all three become one region.
  EXPECT_EQ(ram.alloc(reg(0x800ff000, 0x800fffff, 4)), 0x800ff000u);
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;800fefff]\n[4:RWX:800ff000;80101fff]\n[0:RWX:80102000;80ffffff]\n");
}

TEST_F(MemMan, AnotherOwnersPageIsRefusedAndTheOwnerGetsItAgainUnchanged)
{
  ASSERT_EQ(ram.alloc(reg(0x80100000, 0x80101fff, 4)), 0x80100000u);
  std::string const before = dump(ram);
  EXPECT_EQ(ram.alloc(reg(0x80101000, 0x80101fff, 5)), Mem_man::Failed);
  EXPECT_EQ(ram.alloc(reg(0x800ff000, 0x80100fff, 5)), Mem_man::Failed);   // straddles
  EXPECT_EQ(ram.alloc(reg(0x80101000, 0x80101fff, 4)), 0x80101000u);
  EXPECT_EQ(dump(ram), before);
  EXPECT_EQ(ram.alloc(reg(0x81000000, 0x81000fff, 4)), Mem_man::Failed);   // outside
}

TEST_F(MemMan, AllocWithRightsNeedsASubsetAndGivesTheRegionsRights)
{
  ASSERT_TRUE(ram.reserve(reg(0x80200000, 0x80203fff, 4, 5)));
  Mword rights = 0;
  EXPECT_EQ(ram.alloc_with_rights(reg(0x80201000, 0x80201fff, 4, 6), &rights), Mem_man::Failed);
  EXPECT_EQ(ram.alloc_with_rights(reg(0x80201000, 0x80201fff, 4, 4), &rights), 0x80201000u);
  EXPECT_EQ(rights, 5u);
  EXPECT_EQ(ram.alloc_with_rights(reg(0x80300000, 0x80300fff, 6, 7), &rights), 0x80300000u);
  EXPECT_EQ(rights, 7u);
  EXPECT_EQ(ram.alloc_with_rights(reg(0x80201000, 0x80201fff, 6, 4), &rights), Mem_man::Failed);
}

// Free blocks of every order against a page bitmap: the lowest aligned block whose
// pages are all free, until neither finds one.
TEST_F(MemMan, AllocAnyGivesTheLowestAlignedFreeBlockOfEveryOrder)
{
  constexpr Mword base = 0x80000000;
  constexpr unsigned pages = 0x1000;        // 16 MiB
  std::vector<bool> free_page(pages, true);
  std::mt19937 rng(3);
  for (int i = 0; i < 40; ++i)
    {
      unsigned p = rng() % pages;
      ASSERT_NE(ram.alloc(reg(base + p * 0x1000, base + p * 0x1000 + 0xfff, 5)), Mem_man::Failed);
      free_page[p] = false;
    }
  auto reference = [&](unsigned order) {
    unsigned const n = 1u << (order - 12);
    for (unsigned p = 0; p + n <= pages; p += n)
      {
        bool all = true;
        for (unsigned q = p; q < p + n && all; ++q)
          all = free_page[q];
        if (all)
          return std::make_pair(true, p);
      }
    return std::make_pair(false, 0u);
  };
  for (int i = 0; i < 400; ++i)
    {
      unsigned const order = 12 + rng() % 12;
      auto const want = reference(order);
      Mword const got = ram.alloc_any(Mword(1) << order, 6);
      if (!want.first)
        {
          EXPECT_EQ(got, Mem_man::Failed) << "order " << order;
          continue;
        }
      ASSERT_EQ(got, base + want.second * 0x1000) << "order " << order;
      for (unsigned q = want.second; q < want.second + (1u << (order - 12)); ++q)
        free_page[q] = false;
    }
}

TEST_F(MemMan, AllocAnyNeverWrapsPastTheTopOfTheSpace)
{
  ASSERT_TRUE(ram.add(reg(0xfff01000, 0xffffffff, 0)));
  ASSERT_EQ(ram.alloc(reg(0x80000000, 0x80ffffff, 5)), 0x80000000u);
  EXPECT_EQ(ram.alloc_any(0x200000, 6), Mem_man::Failed);
  EXPECT_EQ(ram.alloc_any(0x80000000, 6), Mem_man::Failed);
  EXPECT_EQ(ram.alloc_any(0x3000, 6), Mem_man::Failed);   // not a power of two
  EXPECT_EQ(ram.alloc_any(0x1000, 6), 0xfff01000u);
}

TEST_F(MemMan, ReserveTakesFreeAndOwnRangesAddsUncoveredOnesAndRefusesOthers)
{
  ASSERT_EQ(ram.alloc(reg(0x80100000, 0x80100fff, 5)), 0x80100000u);
  std::string const before = dump(ram);
  EXPECT_FALSE(ram.reserve(reg(0x800ff000, 0x80101fff, 2)));
  EXPECT_FALSE(ram.reserve(reg(0x80000000, 0x80ffffff, 4)));
  EXPECT_EQ(dump(ram), before);

  EXPECT_TRUE(ram.reserve(reg(0x80fff000, 0x81001fff, 4)));   // beyond RAM: added
  EXPECT_TRUE(ram.reserve(reg(0x80100000, 0x80101fff, 5, 5)));
  EXPECT_TRUE(ram.reserve(reg(0x80000000, 0x80000fff, 2)));   // removed
  EXPECT_EQ(dump(ram),
            "[0:RWX:80001000;800fffff]\n[5:R-X:80100000;80101fff]\n[0:RWX:80102000;80ffefff]\n"
            "[4:RWX:80fff000;81001fff]\n");
}

TEST_F(MemMan, AddAbsorbsWhatItOverlaps)
{
  ASSERT_EQ(ram.alloc(reg(0x80100000, 0x80100fff, 5)), 0x80100000u);
  ASSERT_TRUE(ram.add(reg(0x81000000, 0x81ffffff, 0)));   // touches: merged
  EXPECT_EQ(dump(ram), "[0:RWX:80000000;800fffff]\n[5:RWX:80100000;80100fff]\n[0:RWX:80101000;81ffffff]\n");
  ASSERT_TRUE(ram.add(reg(0x7ffff000, 0x80200fff, 0)));
  EXPECT_EQ(dump(ram), "[0:RWX:7ffff000;81ffffff]\n");
}

TEST(NodePool, GrowsFromTheTopPageOfTheHighestFreeRamRegion)
{
  Arena ram_mem(16), high(4);
  Map_fixture f(1);
  // The page of the seed is the only node memory; RAM is host memory, so that pages
  // given up by the map can hold nodes.
  ASSERT_TRUE(f.ram.add(f.reg(ram_mem.addr(), ram_mem.end(), 0)));
  ASSERT_TRUE(f.ram.add(f.reg(high.addr(), high.end(), 0)));
  Mword const top = std::max(ram_mem.end(), high.end());
  Mword const top_page = top - 0xfff;

  for (Mword i = 0; i < 200; ++i)   // non-touching regions: one node each
    ASSERT_TRUE(f.io.add(f.reg(0x10000000 + i * 0x2000, 0x10000fff + i * 0x2000, 0, 6)));
  EXPECT_EQ(f.pool.pages(), 2u);
  EXPECT_EQ(f.pool.maintenance(), 0x1000u);          // the seed is counted by its giver
  EXPECT_EQ(f.ram.find(f.reg(top_page, top, 0)), nullptr);
  EXPECT_NE(f.ram.find(f.reg(top_page - 0x1000, top_page - 1, 0)), nullptr);
  EXPECT_NE(f.log.text.find("KALVO: morecore: total=4kB avail="), std::string::npos);
  EXPECT_NE(f.log.text.find("[2:RWX:"), std::string::npos);
}

TEST(NodePool, WithoutMemoryInsertFailsAndSaysSo)
{
  Map_fixture f(0);
  EXPECT_FALSE(f.ram.add(f.reg(0x80000000, 0x80ffffff, 0)));
  EXPECT_EQ(f.log.text, "KALVO: morecore did not find more free memory\nKALVO: Out of memory\n");
  EXPECT_EQ(Map_fixture::dump(f.ram), "");
}

TEST(NodePool, KeepsTwoEmptyPagesAndReportsUsage)
{
  Map_fixture f(5);
  std::vector<Kalvo::Mem_node *> nodes;
  for (unsigned i = 0; i < 4 * Kalvo::Node_pool::Nodes_per_page + 1; ++i)
    {
      nodes.push_back(f.pool.alloc());
      ASSERT_NE(nodes.back(), nullptr);
    }
  EXPECT_EQ(f.pool.pages(), 5u);
  EXPECT_EQ(f.pool.chunk_bytes(), 0u);
  Capture c;
  Qb::Basic_ostream s(&c);
  f.pool.count_maintenance(0x5000);
  f.pool.print_usage(s);
  EXPECT_EQ(c.text, "KALVO: Memory usage: a total of 20480 bytes are in the memory pool\n"
                    "  allocated 677 of 845 objects\n"
                    "  these are 16248 of 20280 bytes\n");
  for (auto *n : nodes)
    f.pool.free(n);
  EXPECT_EQ(f.pool.pages(), 2u);
  EXPECT_EQ(f.pool.empty_pages(), 2u);
  EXPECT_EQ(f.pool.chunk_bytes(), 3 * 0x1000u);
  // Pages come back from the chunks when needed.
  for (unsigned i = 0; i < 3 * Kalvo::Node_pool::Nodes_per_page; ++i)
    ASSERT_NE(f.pool.alloc(), nullptr);
  EXPECT_EQ(f.pool.pages(), 3u);
}

} // namespace
