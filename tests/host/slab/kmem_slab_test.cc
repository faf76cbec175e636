#include <vector>
#include "slab_fixture.h"

namespace {

TEST_F(Slab_test, caches_link_themselves_on_the_global_list_and_leave_it_when_destroyed)
{
  Kmem_slab a(12, 4, "fixed size");
  Kmem_slab b(16, 4, "fixed size");
  {
    Kmem_slab c(28, 4, "Fpu state");
    EXPECT_EQ(Kmem_slab::first_cache(), &c);
    EXPECT_EQ(c.next_cache(), &b);
  }
  EXPECT_EQ(Kmem_slab::first_cache(), &b);
  EXPECT_EQ(b.next_cache(), &a);
  EXPECT_EQ(a.next_cache(), nullptr);
}

// Slab sizes the block allocator cannot serve stop the kernel before it is asked.
TEST_F(Slab_test, block_alloc_takes_only_power_of_two_blocks_of_1k_to_1m)
{
  struct Case { Mword elem, min, max; char const *text; };
  Case const cases[] = {
    { 12, 512, 512, "Assertion failed: size >= Buddy_alloc::Min_size" },
    { 0x180000, 0x200000, 0x200000, "Assertion failed: size <= Buddy_alloc::Max_size" },
    { 12, 3072, 3072, "Assertion failed: !(size & (size - 1))" },
  };
  for (Case const &k : cases)
    {
      Kmem_slab c(k.elem, 4, "fixed size", k.min, k.max);
      EXPECT_EQ(stop_text([&] { c.alloc(); }), k.text);
    }
  EXPECT_TRUE(fake_blocks.requests.empty());

  Kmem_slab big(0x40000, 4, "fixed size");
  EXPECT_NE(big.alloc(), nullptr);
  EXPECT_EQ(fake_blocks.requests, (std::vector<Mword>{ 0x100000 }));
}

TEST_F(Slab_test, reap_all_returns_the_empty_slabs_of_every_cache)
{
  Kmem_slab small(12, 4, "fixed size");   // 1 KiB slabs
  Kmem_slab large(276, 4, "fixed size");  // 4 KiB slabs
  auto two_empty_and_one_in_use = [](Kmem_slab &c) {
    std::vector<void *> e;
    for (Mword i = 0; i < 2 * c.elems_per_slab() + 1; ++i)
      e.push_back(c.alloc());
    for (Mword i = 0; i < 2 * c.elems_per_slab(); ++i)
      c.free(e[i]);
  };
  two_empty_and_one_in_use(small);
  two_empty_and_one_in_use(large);
  ASSERT_EQ(fake_blocks.live.size(), 6u);

  EXPECT_EQ(Kmem_slab::reap_all(0), 2 * 1024u + 2 * 4096u);
  EXPECT_EQ(small.num_empty() + large.num_empty(), 0u);
  EXPECT_EQ(fake_blocks.live.size(), 2u);

  // Desperate passes stop once a pass frees nothing.
  Kmem_slab more(60, 4, "fixed size");
  two_empty_and_one_in_use(more);
  EXPECT_EQ(Kmem_slab::reap_all(1), 2 * 1024u);
  EXPECT_EQ(Kmem_slab::reap_all(1), 0u);
}

} // namespace
