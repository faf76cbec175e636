#include <gtest/gtest.h>
#include "objects/mem/ku_mem.h"

namespace {

TEST(Ku_mem, covers_only_ranges_wholly_inside_the_region)
{
  Ku_mem k{ nullptr, 0x20000, 0xf1000000, 0x2000 };
  struct Case { Address user; size_t len; bool inside; } cases[] = {
    { 0x20000, 512, true },
    { 0x21e00, 512, true },          // the last UTCB of the region
    { 0x21f00, 512, false },         // straddles the end
    { 0x1ff00, 512, false },         // starts below
    { 0x22000, 512, false },
    { 0x20000, 0x2000, true },
    { 0x20000, 0x2001, false },
    { 0xfffffe00, 512, false },      // no wrap-around at the top
  };
  for (auto const &c : cases)
    EXPECT_EQ(k.covers(c.user, c.len), c.inside) << std::hex << c.user << " " << c.len;
}

TEST(Ku_mem, region_at_the_top_of_the_address_space)
{
  Ku_mem k{ nullptr, 0xffff0000, 0xf1000000, 0x10000 };
  EXPECT_TRUE(k.covers(0xfffffe00, 512));
  EXPECT_FALSE(k.covers(0xffffff00, 512));
}

} // namespace
