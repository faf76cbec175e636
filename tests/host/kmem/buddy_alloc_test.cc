#include "kmem_fixture.h"
#include "platform/kmem/buddy_alloc.h"

namespace {

enum : Mword { KiB = 1024, MiB = 1u << 20 };

// A buddy allocator over 2 MiB of host memory, all of it free.
struct Buddy_test : ::testing::Test
{
  Host_heap mem{ 2 * MiB };
  std::vector<Mword> map = std::vector<Mword>(Buddy_alloc::map_bytes(0, 2 * MiB) / 4, 0);
  Buddy_alloc b;

  void SetUp() override
  {
    Fake::reset();
    b.init(mem.base(), mem.end(), map.data());
    ASSERT_EQ(b.free_range(mem.base(), mem.end()), 2 * MiB);
  }
  Mword off(void *p) const { return reinterpret_cast<Address>(p) - mem.base(); }
  void *at(Mword o) const { return reinterpret_cast<void *>(mem.base() + o); }
  std::vector<Mword> counts() const
  {
    std::vector<Mword> c;
    for (Mword o = 0; o < Buddy_alloc::Num_orders; ++o)
      c.push_back(b.blocks(o));
    return c;
  }
};

TEST_F(Buddy_test, splitting_leaves_the_upper_halves_free)
{
  Mword first = off(b.alloc(KiB));
  EXPECT_EQ(first % MiB, 0u);                // a whole 1 MiB block was split
  EXPECT_EQ(off(b.alloc(KiB)), first + KiB);
  EXPECT_EQ(off(b.alloc(2 * KiB)), first + 2 * KiB);
  EXPECT_EQ(off(b.alloc(1025)), first + 4 * KiB);   // 2 KiB, split off the free 4 KiB
  EXPECT_EQ(b.free_bytes(), 2 * MiB - 6 * KiB);
  EXPECT_EQ(b.alloc(MiB + 1), nullptr);
}

TEST_F(Buddy_test, freed_buddies_merge_in_either_order)
{
  std::vector<Mword> initial = counts();
  for (bool lower_first : { true, false })
    {
      SCOPED_TRACE(lower_first);
      void *lo = b.alloc(KiB);
      void *hi = b.alloc(KiB);
      void *pair = b.alloc(2 * KiB);   // keeps the merged pair from growing further
      ASSERT_EQ(off(hi), off(lo) ^ KiB);
      ASSERT_EQ(off(pair), off(lo) ^ (2 * KiB));
      std::vector<Mword> held = counts();

      b.free(lower_first ? lo : hi, KiB);
      b.free(lower_first ? hi : lo, KiB);
      std::vector<Mword> merged = counts();
      EXPECT_EQ(merged[0], held[0]);
      EXPECT_EQ(merged[1], held[1] + 1);     // one 2 KiB block, not two 1 KiB ones
      EXPECT_EQ(b.alloc(2 * KiB), lo);

      b.free(lo, 2 * KiB);
      b.free(pair, 2 * KiB);
      EXPECT_EQ(counts(), initial);
      EXPECT_EQ(b.free_bytes(), 2 * MiB);
    }
}

TEST_F(Buddy_test, free_range_takes_the_largest_aligned_blocks)
{
  std::fill(map.begin(), map.end(), 0);
  b.init(mem.base(), mem.end(), map.data());
  EXPECT_EQ(b.free_range(mem.base() + 3 * KiB, mem.base() + MiB + 5 * KiB + 100), MiB + 2 * KiB);
  // 1 KiB at 3, 4 KiB at 4 ... 512 KiB at 512, then 1 MiB - 3 KiB ... : one block per
  // order up to 9, and the 4 KiB + 1 KiB past 1 MiB.
  std::vector<Mword> c = counts();
  EXPECT_EQ(c, (std::vector<Mword>{ 2, 0, 2, 1, 1, 1, 1, 1, 1, 1, 0 }));
}

TEST_F(Buddy_test, double_free_and_foreign_blocks_fail_their_assertion)
{
  void *lo = b.alloc(KiB);
  void *hi = b.alloc(KiB);
  b.free(lo, KiB);
  EXPECT_EQ(stop_text([&] { b.free(lo, KiB); }),
            "Assertion failed: !_free_map[(reinterpret_cast<unsigned long>(block) - _base) / Min_size]");
  b.free(hi, KiB);                       // merged into a 2 KiB block starting at lo
  EXPECT_EQ(stop_text([&] { b.free(hi, KiB); }), "Assertion failed: !inside_free_block(offset, Mword(o))");
  EXPECT_EQ(stop_text([&] { b.free(at(0), KiB); }),
            "Assertion failed: !_free_map[(reinterpret_cast<unsigned long>(block) - _base) / Min_size]");

  EXPECT_EQ(stop_text([&] { b.free(reinterpret_cast<char *>(at(0)) - KiB, KiB); }),
            "Assertion failed: reinterpret_cast<unsigned long>(block) >= _base");
  EXPECT_EQ(stop_text([&] { b.free(at(2 * MiB), KiB); }),
            "Assertion failed: reinterpret_cast<unsigned long>(block) < _end");
  void *big = b.alloc(4 * KiB);
  EXPECT_NE(stop_text([&] { b.free(reinterpret_cast<char *>(big) + KiB, 2 * KiB); }), "");   // misaligned
  EXPECT_EQ(b.free_bytes(), 2 * MiB - 4 * KiB);
}

} // namespace
