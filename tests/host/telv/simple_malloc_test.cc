// The debugger's small heap: size classes, page runs, exhaustion and realloc.
#include <gtest/gtest.h>
#include <vector>
#include "debugger/simple_malloc.h"

namespace {

struct Heap : ::testing::Test
{
  alignas(4096) static char area[Simple_heap::Size];
  Simple_heap h;
  void SetUp() override { h.init(area); }
  static Mword block_size(void *p) { return reinterpret_cast<Mword *>(p)[-1]; }
};
alignas(4096) char Heap::area[Simple_heap::Size];

TEST_F(Heap, classes_and_page_runs)
{
  struct Case { Mword size, block; } const cases[] = {
    { 1, 16 }, { 8, 16 }, { 9, 32 }, { 120, 128 }, { 2040, 2048 }, { 2041, 4096 }, { 4089, 8192 },
  };
  for (Case const &c : cases)
    {
      void *p = h.alloc(c.size);
      ASSERT_TRUE(p) << c.size;
      EXPECT_EQ(block_size(p), c.block) << c.size;
    }
  EXPECT_EQ(h.alloc(0), nullptr);
  EXPECT_EQ(h.alloc(0xfffffff8), nullptr);
  EXPECT_EQ(h.alloc(Simple_heap::Size), nullptr);
}

TEST_F(Heap, thirty_two_large_blocks_fill_it)
{
  std::vector<void *> blocks;
  for (int i = 0; i < 32; ++i)
    {
      void *p = h.alloc(2040);
      ASSERT_TRUE(p) << i;
      blocks.push_back(p);
    }
  EXPECT_EQ(h.free_pages(), 0u);
  EXPECT_EQ(h.alloc(2040), nullptr);
  EXPECT_EQ(h.alloc(16), nullptr);
  h.free(blocks[5]);
  void *again = h.alloc(2000);
  EXPECT_EQ(again, blocks[5]);
  static_cast<char *>(again)[0] = 1;
  h.free(again);
  EXPECT_EQ(static_cast<char *>(h.alloc(100 + 1900))[0], 0);   // handed out zeroed
}

TEST_F(Heap, realloc_keeps_moves_and_grows)
{
  char *p = static_cast<char *>(h.alloc(20));
  p[0] = 'x';
  EXPECT_EQ(h.realloc(p, 24), p);                // same 32-byte class
  char *q = static_cast<char *>(h.realloc(p, 100));
  EXPECT_NE(q, p);
  EXPECT_EQ(q[0], 'x');
  char *big = static_cast<char *>(h.alloc(5000));  // two pages
  big[4999] = 'y';
  EXPECT_EQ(h.realloc(big, 9000), big);          // the next page is free: grows in place
  EXPECT_EQ(big[4999], 'y');
  EXPECT_EQ(h.realloc(nullptr, 10) != nullptr, true);
  EXPECT_EQ(h.realloc(q, 0), nullptr);
}

} // namespace
