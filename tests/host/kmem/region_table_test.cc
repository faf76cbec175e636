#include <gtest/gtest.h>
#include "kmem_fixture.h"
#include "platform/kmem.h"
#include "platform/kmem/kmem_image.h"
#include "platform/kmem/region_table.h"

namespace {

TEST(Region_table, translates_both_ways_inside_regions_only)
{
  Region_table t;
  ASSERT_TRUE(t.add(0x80000000, 0xf0000000, 0x200000));
  ASSERT_TRUE(t.add(0x9c000000, 0xf0400000, 0x400000));

  EXPECT_EQ(t.phys_to_virt(0x80002000), 0xf0002000u);
  EXPECT_EQ(t.phys_to_virt(0x9c3fffff), 0xf07fffffu);
  EXPECT_EQ(t.phys_to_virt(0x9c400000), Address(Kmem::No_virt));
  EXPECT_EQ(t.phys_to_virt(0x1ffffffffull), Address(Kmem::No_virt));
  EXPECT_EQ(t.virt_to_phys(0xf0400010), 0x9c000010ull);
  EXPECT_EQ(t.virt_to_phys(0xf0200000), Unsigned64(Kmem::No_phys));
}

TEST(Region_table, refuses_empty_and_overlapping_regions)
{
  Region_table t;
  ASSERT_TRUE(t.add(0x80000000, 0xf0000000, 0x200000));
  EXPECT_FALSE(t.add(0x90000000, 0xf0400000, 0));
  EXPECT_FALSE(t.add(0x801ff000, 0xf0400000, 0x1000));    // physical overlap
  EXPECT_FALSE(t.add(0x90000000, 0xf01ff000, 0x2000));    // virtual overlap
  EXPECT_FALSE(t.add(0x90000000, 0xfffff000, 0x2000));    // beyond 4 GiB
  EXPECT_EQ(t.count(), 1u);
}

TEST(Region_table, holds_many_heap_chunks_and_joins_continuations)
{
  Region_table t;
  ASSERT_TRUE(t.add(0x80000000, 0xf0000000, 0x200000));
  // Chunks from separate RAM ranges: one region each, far beyond four.
  for (unsigned i = 0; i < Region_table::Max_regions - 1; ++i)
    ASSERT_TRUE(t.add(0x90000000 + Unsigned64(i) * 0x400000, 0xf0400000 + i * 0x200000, 0x200000)) << i;
  EXPECT_FALSE(t.add(0xc0000000, 0xf9000000, 0x200000));
  EXPECT_EQ(t.phys_to_virt(0x90000000 + 62ull * 0x400000 + 5), 0xf0400000u + 62 * 0x200000 + 5);

  Region_table u;
  ASSERT_TRUE(u.add(0x90000000, 0xf0400000, 0x200000));
  ASSERT_TRUE(u.add(0x90200000, 0xf0600000, 0x200000));   // continues in both spaces
  EXPECT_EQ(u.count(), 1u);
  EXPECT_EQ(u.virt_to_phys(0xf07fffff), 0x903fffffull);
}

TEST(Kmem_regions, the_image_region_comes_from_the_boot_tables)
{
  Fake::reset();
  Kmem::regions() = Region_table();
  std::vector<uint64_t> l2(2048, 0);
  EXPECT_NE(stop_text([&] { Kmem::register_image_region(l2.data(), 0xf0100000); }).find("pte.is_valid()"),
            std::string::npos);

  Kmem::regions() = Region_table();
  l2[0xf0000000 >> 21] = 0x80000000ull | 0x709;
  l2[(0xf0000000 >> 21) + 1] = 0x80200000ull | 0x709;
  Kmem::register_image_region(l2.data(), 0xf0234000);   // a little more than one block
  EXPECT_EQ(Kmem::phys_to_virt(0x80234567), 0xf0234567u);
  EXPECT_EQ(Kmem::virt_to_phys(0xf03fffff), 0x803fffffull);
  EXPECT_EQ(Kmem::image_phys_start(), 0x80000000ull);
  EXPECT_EQ(Kmem::image_phys_end(), 0x80233fffull);
  EXPECT_EQ(Kmem::add_region(0x80300000, 0xf0400000, 0x1000), 0);   // overlaps the image
}

} // namespace
