#include <gtest/gtest.h>
#include <vector>
#include "platform/boot/boot_map.h"

using Qb::Mem_desc;

namespace {

struct Boot_tables : ::testing::Test
{
  Qb::Kip kip{};
  std::vector<uint64_t> l2 = std::vector<uint64_t>(2048, 0);

  void SetUp() override
  {
    kip.mem_info_offset = Qb::Kip::Mem_desc_offset;
    kip.mem_info_count = Qb::Kip::Num_mem_descs;
  }
  uint64_t entry(uint32_t va) const { return l2[va >> 21]; }
  unsigned mapped() const
  {
    unsigned n = 0;
    for (auto e : l2) n += e != 0;
    return n;
  }
};

TEST_F(Boot_tables, level1_points_at_the_four_level2_tables)
{
  uint64_t l1[4];
  boot_write_l1(l1, l2.data());
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(l1[i], uint64_t(uint32_t(uintptr_t(l2.data() + 512 * i))) | 3);
}

TEST_F(Boot_tables, conventional_ram_is_identity_mapped_in_2mib_blocks)
{
  kip.mem_descs[0] = Mem_desc::make(0x80000000, 0x9fffffff, Mem_desc::Conventional);
  boot_map_ram(&kip, l2.data());
  EXPECT_EQ(mapped(), 256u);
  EXPECT_EQ(entry(0x80000000), 0x80000709u);
  EXPECT_EQ(entry(0x9fe00000), 0x9fe00709u);
  EXPECT_EQ(entry(0xa0000000), 0u);
}

TEST_F(Boot_tables, unaligned_ram_maps_every_block_it_touches)
{
  kip.mem_descs[0] = Mem_desc::make(0x80100000, 0x803fffff, Mem_desc::Conventional);
  boot_map_ram(&kip, l2.data());
  EXPECT_EQ(mapped(), 2u);
  EXPECT_EQ(entry(0x80000000), 0x80000709u);
  EXPECT_EQ(entry(0x80200000), 0x80200709u);
}

TEST_F(Boot_tables, degenerate_descriptor_becomes_a_free_slot)
{
  kip.mem_descs[3] = Mem_desc::make(0x90000000, 0x80000000, Mem_desc::Conventional);
  kip.mem_descs[4] = Mem_desc::make(0x80000400, 0x80000000, Mem_desc::Reserved);
  boot_map_ram(&kip, l2.data());
  EXPECT_EQ(kip.mem_descs[3].type(), Mem_desc::Undefined);
  EXPECT_EQ(kip.mem_descs[4].type(), Mem_desc::Undefined);
  EXPECT_EQ(mapped(), 0u);
}

TEST_F(Boot_tables, only_physical_conventional_memory_is_mapped)
{
  kip.mem_descs[0] = Mem_desc::make(0, 0xffffffff, Mem_desc::Conventional, true);
  kip.mem_descs[1] = Mem_desc::make(0x80000000, 0x801fffff, Mem_desc::Reserved);
  kip.mem_descs[2] = Mem_desc::make(0x82000000, 0x821fffff, Mem_desc::Bootloader, false, 7);
  boot_map_ram(&kip, l2.data());
  EXPECT_EQ(mapped(), 0u);
}

TEST_F(Boot_tables, ram_up_to_the_top_of_the_address_space_ends_the_walk)
{
  // RAM ending at 0xffffffff must neither wrap around to address 0 nor reach the
  // kernel's own windows from 0xe0000000 on.
  kip.mem_descs[0] = Mem_desc::make(0x80000000, 0xffffffff, Mem_desc::Conventional);
  boot_map_ram(&kip, l2.data());
  EXPECT_EQ(entry(0), 0u);
  EXPECT_EQ(entry(0xdfe00000), 0xdfe00709u);
  EXPECT_EQ(entry(0xe0000000), 0u);
  EXPECT_EQ(entry(0xf0000000), 0u);
  EXPECT_EQ(mapped(), 768u);
}

TEST_F(Boot_tables, descriptor_count_is_clamped_to_the_page)
{
  kip.mem_info_count = 0xffffffff;   // a boot loader that overwrote the count
  kip.mem_descs[63] = Mem_desc::make(0x80000000, 0x801fffff, Mem_desc::Conventional);
  boot_map_ram(&kip, l2.data());   // must not run past the page
  EXPECT_EQ(entry(0x80000000), 0x80000709u);
}

TEST_F(Boot_tables, kernel_image_is_mapped_from_its_2mib_block_at_0xf0000000)
{
  boot_map_kernel(l2.data(), 0x80002000, 0x80234567);
  EXPECT_EQ(entry(0xf0000000), 0x80000709u);
  EXPECT_EQ(entry(0xf0200000), 0x80200709u);
  EXPECT_EQ(mapped(), 2u);
}

} // namespace
