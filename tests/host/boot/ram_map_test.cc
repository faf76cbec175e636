// The RAM the loader believes in: from the previous stage's tags, merged and sorted.
#include <gtest/gtest.h>
#include <vector>
#include <string>
#include "ram_map.h"
#include "room.h"

using namespace Boot;

namespace {
// The list QEMU leaves at 0x80000100 for -m 512M.
std::vector<uint32_t> qemu_tags()
{ return { 5, Atag_core, 1, 0x1000, 0, 4, Atag_mem, 0x20000000, 0x80000000, 0, 0 }; }
}

TEST(Ram_map, memory_tag_of_the_emulator_gives_one_bank)
{
  auto t = qemu_tags();
  Ram_map ram;
  ASSERT_TRUE(ram_from_atags(t.data(), uint32_t(t.size()), ram));
  ASSERT_EQ(ram.count, 1u);
  EXPECT_EQ(ram.ranges[0].start, 0x80000000u);
  EXPECT_EQ(ram.ranges[0].end, 0xa0000000u);
}

TEST(Ram_map, words_that_are_no_tag_list_are_refused)
{
  Ram_map ram;
  std::vector<uint32_t> no_core = { 4, Atag_mem, 0x1000, 0x80000000, 0, 0 };
  EXPECT_FALSE(ram_from_atags(no_core.data(), uint32_t(no_core.size()), ram));
  auto cut = qemu_tags();                 // the list's end lies beyond the words given
  EXPECT_FALSE(ram_from_atags(cut.data(), 7, ram));
  auto bad_size = qemu_tags();
  bad_size[5] = 1;                        // a tag smaller than its own header
  EXPECT_FALSE(ram_from_atags(bad_size.data(), uint32_t(bad_size.size()), ram));
  EXPECT_EQ(ram.count, 0u);
}

TEST(Ram_map, banks_are_sorted_merged_and_clipped_at_4_gib)
{
  std::vector<uint32_t> t = { 2, Atag_core,
                              4, Atag_mem, 0x10000000, 0x90000000,
                              4, Atag_mem, 0x10000000, 0x80000000,   // touches the first
                              4, Atag_mem, 0x01000000, 0x40000000,
                              4, Atag_mem, 0x20000000, 0xf0000000,   // would pass 4 GiB
                              4, Atag_mem, 0, 0x30000000,            // empty
                              0, 0 };
  Ram_map ram;
  ASSERT_TRUE(ram_from_atags(t.data(), uint32_t(t.size()), ram));
  ASSERT_EQ(ram.count, 3u);
  EXPECT_EQ(ram.ranges[0].start, 0x40000000u);
  EXPECT_EQ(ram.ranges[1].start, 0x80000000u);
  EXPECT_EQ(ram.ranges[1].end, 0xa0000000u);
  EXPECT_EQ(ram.ranges[2].start, 0xf0000000u);
  EXPECT_EQ(ram.ranges[2].end, uint64_t(1) << 32);
  EXPECT_NE(ram.holding(0x80000000, 0xa0000000), nullptr);
  EXPECT_EQ(ram.holding(0x9ffff000, 0xa0001000), nullptr);
}

// The loader moves itself and the image to 0x84000000 before anything else: the RAM
// must hold that copy and the stack above it, or the loader says how much it needs.
TEST(Ram_map, room_for_the_loader_is_checked_before_the_move)
{
  uint32_t const image = 0x2a0000;             // the copy and stack end at 0x842a8000
  struct Case
  {
    std::vector<std::pair<uint64_t, uint64_t>> banks;   // start, size
    char const *refusal;                                // nullptr: it fits
  } const cases[] = {
    { { { 0x80000000, 512u << 20 } }, nullptr },
    { { { 0x80000000, 0x042a8000 } }, nullptr },        // ends right at the stack's top
    { { { 0x80000000, 64u << 20 }, { 0x84000000, 16u << 20 } }, nullptr },   // merged
    { { { 0x80000000, 64u << 20 } },
      "not enough RAM: the image needs 67 MiB from 0x80000000 (up to 0x842a8000), "
      "the board has 64 MiB there" },
    { { { 0x80000000, 0x042a7000 } }, "the image needs 67 MiB" },
    { { { 0x80000000, 64u << 20 }, { 0x84100000, 16u << 20 } }, "the board has 64 MiB there" },
    { { { 0x40000000, 2u << 30 } }, nullptr },
    { { { 0x40000000, 1u << 30 } }, "the board has none there" },
    { { { 0x90000000, 1u << 20 } }, "the board has none there" },
  };
  for (auto const &c : cases)
    {
      Ram_map ram;
      for (auto const &b : c.banks)
        ram.add(b.first, b.second);
      Text_buf err;
      bool const fits = check_room(ram, image, err);
      SCOPED_TRACE(err.c_str());
      EXPECT_EQ(fits, c.refusal == nullptr);
      if (c.refusal)
        {
          EXPECT_NE(std::string(err.c_str()).find(c.refusal), std::string::npos);
        }
    }
}
