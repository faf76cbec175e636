#include <algorithm>
#include <set>
#include <vector>
#include "slab_fixture.h"

namespace {

enum : Mword { KiB = 1024 };

// The kernel's caches and a few shapes around them.
struct Geometry { Mword size, align, min, max, slab, elems, elem; };
Geometry const geometries[] = {
  { 12, 4, 1024, 0x100000, 1 * KiB, 84, 12 },
  { 16, 4, 1024, 0x100000, 1 * KiB, 63, 16 },
  { 28, 4, 1024, 0x100000, 1 * KiB, 36, 28 },
  { 32, 32, 1024, 0x100000, 1 * KiB, 31, 32 },
  { 60, 4, 1024, 0x100000, 1 * KiB, 16, 60 },
  { 68, 4, 1024, 0x100000, 1 * KiB, 14, 68 },
  { 104, 8, 1024, 0x100000, 1 * KiB, 9, 104 },
  { 152, 4, 1024, 0x100000, 2 * KiB, 13, 152 },
  { 276, 4, 1024, 0x100000, 4 * KiB, 14, 276 },
  { 13, 8, 1024, 0x100000, 1 * KiB, 63, 16 },      // rounded up to the alignment
  { 276, 4, 1024, 2048, 2 * KiB, 7, 276 },         // the maximum stops the doubling
  { 5, 1, 1024, 0x100000, 1 * KiB, 126, 8 },       // never below a word (the free link)
  { 0x40000, 4, 1024, 0x100000, 0x100000, 3, 0x40000 },
};

TEST_F(Slab_test, geometry_follows_the_sizing_rule)
{
  for (Geometry const &g : geometries)
    {
      Kmem_slab c(g.size, g.align, "fixed size", g.min, g.max);
      EXPECT_EQ(c.slab_size(), g.slab) << g.size;
      EXPECT_EQ(c.elems_per_slab(), g.elems) << g.size;
      EXPECT_EQ(c.elem_size(), g.elem) << g.size;
    }
}

TEST_F(Slab_test, a_slab_holds_its_elements_below_its_header)
{
  Kmem_slab c(152, 8, "fixed size");
  std::vector<void *> e;
  for (Mword i = 0; i < c.elems_per_slab(); ++i)
    e.push_back(c.alloc());
  ASSERT_EQ(fake_blocks.live.size(), 1u);
  Address block = fake_blocks.live.begin()->first;

  std::set<Address> seen;
  for (void *p : e)
    {
      Address a = reinterpret_cast<Address>(p);
      EXPECT_EQ(block_of(c, p), block);
      EXPECT_EQ((a - block) % 152, 0u);
      EXPECT_LE(a + 152, block + c.slab_size() - 16);
      seen.insert(a);
    }
  EXPECT_EQ(seen.size(), e.size());
  EXPECT_EQ(header_elems(c, block), 13u);
  EXPECT_EQ(header_in_use(c, block), 13u);
  EXPECT_EQ(c.count_full(), 1u);

  // The next element needs another slab of the same size.
  void *more = c.alloc();
  EXPECT_NE(block_of(c, more), block);
  EXPECT_EQ(fake_blocks.requests, (std::vector<Mword>{ 2048, 2048 }));
}

TEST_F(Slab_test, slabs_move_between_the_lists)
{
  Kmem_slab c(276, 4, "fixed size");
  std::vector<void *> e{ c.alloc() };
  EXPECT_EQ(c.count_partial(), 1u);
  while (e.size() < 14)
    e.push_back(c.alloc());
  EXPECT_EQ(c.count_full(), 1u);
  EXPECT_EQ(c.count_partial(), 0u);

  c.free(e.back());
  e.pop_back();
  EXPECT_EQ(c.count_full(), 0u);
  EXPECT_EQ(c.count_partial(), 1u);

  for (void *p : e)
    c.free(p);
  EXPECT_EQ(c.count_partial(), 0u);
  EXPECT_EQ(c.count_empty(), 1u);
  EXPECT_EQ(c.num_empty(), 1u);
  EXPECT_EQ(fake_blocks.live.size(), 1u);

  // An empty slab is used again before a new block is asked for, and the element
  // freed last is the first handed out again.
  void *again = c.alloc();
  EXPECT_EQ(c.num_empty(), 0u);
  EXPECT_EQ(c.count_partial(), 1u);
  EXPECT_EQ(fake_blocks.requests.size(), 1u);
  EXPECT_EQ(again, e.back());
}

TEST_F(Slab_test, a_slab_of_one_element_goes_from_full_straight_to_empty)
{
  Kmem_slab c(0x80000, 4, "fixed size");
  ASSERT_EQ(c.elems_per_slab(), 1u);
  void *p = c.alloc();
  EXPECT_EQ(c.count_full(), 1u);
  EXPECT_EQ(c.count_partial(), 0u);
  c.free(p);
  EXPECT_EQ(c.count_full(), 0u);
  EXPECT_EQ(c.count_partial(), 0u);
  EXPECT_EQ(c.num_empty(), 1u);
}

TEST_F(Slab_test, partial_slabs_are_filled_before_empty_ones)
{
  Kmem_slab c(276, 4, "fixed size");
  std::vector<void *> e;
  for (int i = 0; i < 15; ++i)    // one full slab, one partial with one element
    e.push_back(c.alloc());
  for (int i = 0; i < 14; ++i)    // the first slab becomes empty
    c.free(e[i]);
  ASSERT_EQ(c.num_empty(), 1u);
  Address partial = block_of(c, e[14]);

  EXPECT_EQ(block_of(c, c.alloc()), partial);
  EXPECT_EQ(c.num_empty(), 1u);
}

TEST_F(Slab_test, three_empty_slabs_keep_two_and_a_reap_returns_them)
{
  Kmem_slab c(276, 4, "fixed size");
  std::vector<void *> e;
  for (int i = 0; i < 3 * 14; ++i)
    e.push_back(c.alloc());
  ASSERT_EQ(fake_blocks.live.size(), 3u);
  Address third = block_of(c, e[2 * 14]);

  for (void *p : e)
    c.free(p);
  EXPECT_EQ(c.num_empty(), 2u);
  EXPECT_EQ(c.count_empty(), 2u);
  EXPECT_EQ(fake_blocks.freed, (std::vector<Address>{ third }));

  EXPECT_EQ(c.reap(), 2 * 4096u);
  EXPECT_EQ(c.num_empty(), 0u);
  EXPECT_EQ(c.count_empty(), 0u);
  EXPECT_TRUE(fake_blocks.live.empty());
  EXPECT_EQ(c.reap(), 0u);

  // Counting starts afresh: the next slab that becomes empty is kept.
  c.free(c.alloc());
  EXPECT_EQ(c.num_empty(), 1u);
  EXPECT_EQ(fake_blocks.live.size(), 1u);
}

TEST_F(Slab_test, without_memory_alloc_answers_null_and_the_cache_stays_usable)
{
  Kmem_slab c(60, 4, "fixed size");
  fake_blocks.budget = 0;
  EXPECT_EQ(c.alloc(), nullptr);
  EXPECT_EQ(c.count_partial() + c.count_full() + c.count_empty(), 0u);

  fake_blocks.budget = 1;
  EXPECT_NE(c.alloc(), nullptr);
}

// Two CPUs find no slab at once: each gets a block, one slab is used, the other
// block goes back.
TEST_F(Slab_test, a_slab_that_appears_meanwhile_is_used_and_the_new_block_returned)
{
  Kmem_slab c(28, 4, "fixed size");
  void *other = nullptr;
  fake_blocks.on_alloc = [&] { other = c.alloc(); };

  void *mine = c.alloc();
  ASSERT_NE(other, nullptr);
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(mine, other);
  EXPECT_EQ(block_of(c, mine), block_of(c, other));
  EXPECT_EQ(fake_blocks.requests.size(), 2u);
  EXPECT_EQ(fake_blocks.live.size(), 1u);
  ASSERT_EQ(fake_blocks.freed.size(), 1u);
  EXPECT_NE(fake_blocks.freed[0], block_of(c, mine));
  EXPECT_EQ(header_in_use(c, block_of(c, mine)), 2u);
}

TEST_F(Slab_test, a_failed_block_alloc_still_finds_a_slab_that_appeared_meanwhile)
{
  Kmem_slab c(28, 4, "fixed size");
  fake_blocks.budget = 1;               // the other CPU gets the last block
  void *other = nullptr;
  fake_blocks.on_alloc = [&] { other = c.alloc(); };

  void *mine = c.alloc();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(block_of(c, mine), block_of(c, other));
  EXPECT_TRUE(fake_blocks.freed.empty());
}

TEST_F(Slab_test, freeing_into_a_slab_without_elements_in_use_stops_the_kernel)
{
  Kmem_slab c(16, 4, "fixed size");
  void *p = c.alloc();
  c.free(p);
  EXPECT_EQ(stop_text([&] { c.free(p); }), "Assertion failed: _in_use");
  Fake::reset();   // the stop left the cache's lock and the interrupt mask behind
}

TEST_F(Slab_test, a_free_list_without_elements_on_a_partial_slab_stops_the_kernel)
{
  Kmem_slab c(16, 4, "fixed size");
  void *p = c.alloc();
  Address block = block_of(c, p);
  *reinterpret_cast<void **>(block + c.slab_size() - 8) = nullptr;   // the free head
  EXPECT_EQ(stop_text([&] { c.alloc(); }), "Assertion failed: ret");
  Fake::reset();
}

// The dump: 276-byte elements, one full, one partial (one element) and one empty slab.
TEST_F(Slab_test, dump_shows_geometry_lists_and_overhead)
{
  Kmem_slab c(276, 4, "fixed size");
  std::vector<void *> e;
  for (int i = 0; i < 29; ++i)
    e.push_back(c.alloc());
  for (int i = 0; i < 14; ++i)
    c.free(e[i]);

  c.debug_dump();
  // 15 elements = 4140 bytes in 12 KiB (8 KiB of them in non-empty slabs).
  EXPECT_EQ(out.text,
            "fixed size: 4-KB slabs (elems per slab=14 1 full, 1 used, 1 empty = 3 total) = 12 KB,\r\n"
            "  15 elems (size=276), overhead = 8148 B (4052 B)  = 67% (50%) \r\n");
}

TEST_F(Slab_test, dump_without_elements_in_use_ends_after_the_counts)
{
  Kmem_slab c(104, 8, "Fpu state");
  c.free(c.alloc());
  c.debug_dump();
  EXPECT_EQ(out.text,
            "Fpu state: 1-KB slabs (elems per slab=9 0 full, 0 used, 1 empty = 1 total) = 1 KB,\r\n"
            "  0 elems (size=104)\r\n");
}

TEST_F(Slab_test, dump_reports_slabs_on_the_wrong_list)
{
  // Slab a empty, b partial (one element), c full, d partial (one element).
  Kmem_slab cache(276, 4, "fixed size");
  std::vector<void *> e;
  for (int i = 0; i < 3 * 14 + 1; ++i)
    e.push_back(cache.alloc());
  for (int i = 0; i < 14; ++i)
    cache.free(e[i]);
  for (int i = 15; i < 28; ++i)
    cache.free(e[i]);
  Address a = block_of(cache, e[0]), b = block_of(cache, e[14]), c = block_of(cache, e[28]);
  ASSERT_EQ(cache.count_empty(), 1u);
  ASSERT_EQ(cache.count_partial(), 2u);
  ASSERT_EQ(cache.count_full(), 1u);

  struct Case { Address slab; uint16_t in_use; char const *text; };
  Case const cases[] = {
    { c, 13, "=14 \r\n*** wrongly-enqueued full slab found1 full, " },
    { b, 0, "1 full, \r\n*** wrongly-enqueued full slab found2 used, " },
    { b, 14, "1 full, \r\n*** wrongly-enqueued full slab found2 used, " },
    { a, 1, "2 used, \r\n*** wrongly-enqueued nonempty slab found1 empty = 4 total" },
  };
  for (Case const &k : cases)
    {
      uint16_t &in_use = header_in_use(cache, k.slab);
      uint16_t was = in_use;
      in_use = k.in_use;
      out.text.clear();
      cache.debug_dump();
      in_use = was;
      EXPECT_NE(out.text.find(k.text), std::string::npos) << out.text;
      EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '*'), 3) << out.text;
    }
}

// Elements in use on empty slabs only: no non-empty bytes to divide by.
TEST_F(Slab_test, dump_overhead_of_no_nonempty_slabs_divides_by_nothing)
{
  Kmem_slab c(276, 4, "fixed size");
  void *p = c.alloc();
  c.free(p);
  uint16_t &in_use = header_in_use(c, block_of(c, p));
  in_use = 1;
  c.debug_dump();
  in_use = 0;
  EXPECT_NE(out.text.find("  1 elems (size=276), overhead = 3820 B ("), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("B)  = 94% (100%) \r\n"), std::string::npos) << out.text;
}

} // namespace
