#include <gtest/gtest.h>
#include <vector>
#include "platform/io_window.h"

namespace {

struct Io_window_test : ::testing::Test
{
  std::vector<uint64_t> l2 = std::vector<uint64_t>(2048, 0);
  Io_window win{l2.data(), 0xed000000, 0xef000000};   // 16 blocks
  uint64_t dev = Io_window::block_attrs(false, false, 1, false);
  uint64_t cached = Io_window::block_attrs(true, false, 0x20, false);
};

TEST_F(Io_window_test, device_block_attributes)
{
  EXPECT_EQ(dev & 0xfff, 0xc41u);                    // block, AP bit 6, AF, not global
  EXPECT_EQ(dev >> 32, 0x400000u);                   // execute never
  EXPECT_EQ(cached & 0x30c, 0x308u);                 // write-back, inner shareable
  EXPECT_EQ(Io_window::block_attrs(false, true, 1, false) >> 32, 0u);
}

TEST_F(Io_window_test, maps_the_block_and_keeps_the_offset)
{
  Address va = win.map(0x02020000, 0x1000, dev);
  EXPECT_EQ(va, 0xed020000u);
  EXPECT_EQ(l2[0xed000000 >> 21], 0x02000000u | dev);
}

TEST_F(Io_window_test, same_range_same_attributes_is_reused)
{
  Address uart = win.map(0x02020000, 0x1000, dev);
  Address wdog = win.map(0x020bc000, 2, dev);
  EXPECT_EQ(wdog - uart, 0x020bc000u - 0x02020000u);
  Address other = win.map(0x02020000, 0x1000, cached);
  EXPECT_NE(other & ~0x1fffffu, uart & ~0x1fffffu);
}

TEST_F(Io_window_test, ranges_across_blocks_take_consecutive_blocks)
{
  Address va = win.map(0x00a01000, 0x300000, dev);
  EXPECT_EQ(va, 0xed001000u);
  EXPECT_EQ(l2[0xed000000 >> 21], 0x00a00000u | dev);
  EXPECT_EQ(l2[(0xed000000 >> 21) + 1], 0x00c00000u | dev);
}

TEST_F(Io_window_test, full_window_answers_zero_and_wraps_to_free_space)
{
  for (unsigned i = 0; i < 16; ++i)
    ASSERT_NE(win.map(0x10000000 + i * 0x200000, 1, dev), 0u) << i;
  EXPECT_EQ(win.map(0x30000000, 1, dev), 0u);
  l2[0xed400000 >> 21] = 0;            // a hole before the cursor is found again
  EXPECT_EQ(win.map(0x30000000, 1, dev), 0xed400000u);
}

TEST_F(Io_window_test, request_larger_than_the_window_is_refused)
{
  EXPECT_EQ(win.map(0x10000000, 0x3000000, dev), 0u);
}

} // namespace
