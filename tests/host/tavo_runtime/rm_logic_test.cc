// The window a page fault is answered with, the runtime's closed window and the
// address-space bounds read from the kernel info page.
#include <gtest/gtest.h>
#include <cstring>
#include "rm_logic.h"

namespace {

TEST(Map_order, LargestAlignedBlockInsideTheRegion)
{
  struct Case
  {
    qb_addr_t fault, start, end;
    unsigned order;
  } const cases[] = {
    { 0x10010, 0x10000, 0x1ffff, 16 },          // 0x10 into a 64 KiB region at a 64 KiB boundary
    { 0x11000, 0x11000, 0x13fff, 12 },          // 12 KiB above a boundary: its first page
    { 0x12000, 0x11000, 0x13fff, 13 },          // its middle page: the 8 KiB block at 0x12000
    { 0x13ff0, 0x11000, 0x13fff, 13 },
    { 0x40000000, 0, 0xbfffffff, 30 },          // never more than 2^30
    { 0x5000, 0x5000, 0x5fff, 12 },             // one page
    { 0xbffff004, 0xbff00000, 0xbfffffff, 20 }, // at the top of user space
    { 0x10010, 0x10000, 0x12800, 13 },          // an end inside a page rounds up
  };
  for (auto const &c : cases)
    EXPECT_EQ(c.order, Itas::map_order(c.fault, c.start, c.end)) << std::hex << c.fault;
}

TEST(Runtime_window, RangesThatMeetIt)
{
  EXPECT_TRUE(Itas::touches_window(0xb0000000, 0x1000));
  EXPECT_TRUE(Itas::touches_window(0xaffff000, 1));
  EXPECT_TRUE(Itas::touches_window(0xb10ff000, 0x1000));
  EXPECT_TRUE(Itas::touches_window(0xa0000000, 0x10000000));        // across its start
  EXPECT_TRUE(Itas::touches_window(0x80000000, 0x80000000));        // up to the top
  EXPECT_TRUE(Itas::touches_window(0xb0000000, 0));                 // size 0 is one byte
  EXPECT_FALSE(Itas::touches_window(0xafffe000, 0x1000));
  EXPECT_FALSE(Itas::touches_window(0xb1100000, 0x1000));
  EXPECT_FALSE(Itas::touches_window(0xc0000000, 0xffffffff));       // wraps past the top: clamped
}

struct Kip_page
{
  alignas(8) qb_umword_t w[1024] = {};
  Kip_page(std::initializer_list<std::pair<qb_umword_t, qb_umword_t>> descs)
  {
    w[0x54 / 4] = 0x190;
    w[0x58 / 4] = qb_umword_t(descs.size());
    unsigned i = 0x190 / 4;
    for (auto const &d : descs)
      {
        w[i++] = d.first;
        w[i++] = d.second;
      }
  }
};

TEST(Kip_bounds, LastVirtualConventionalDescriptor)
{
  Kip_page const k{ { 0x80000001, 0x9fffffff },          // physical: ignored
                    { 0x00000201, 0xffffffff },          // virtual conventional
                    { 0x00001201, 0x7ffffc00 },          // a later one wins
                    { 0x00000202, 0x00000fff } };        // virtual but reserved: ignored
  Itas::Bounds const b = Itas::kip_bounds(k.w);
  EXPECT_EQ(0x1000u, b.min);
  EXPECT_EQ(0x7fffffffu, b.max);
}

TEST(Kip_bounds, KernelHalfAndMissingDescriptors)
{
  Kip_page const whole{ { 0x201, 0xffffffff } };
  EXPECT_EQ(Itas::User_max, Itas::kip_bounds(whole.w).max);
  Kip_page const none{ { 0x80000001, 0x9fffffff } };
  EXPECT_EQ(0u, Itas::kip_bounds(none.w).min);
  EXPECT_EQ(Itas::User_max, Itas::kip_bounds(none.w).max);
  Kip_page bad{ { 0x201, 0xffffffff } };
  bad.w[0x58 / 4] = 0x10000;                              // a count past the page
  EXPECT_EQ(Itas::User_max, Itas::kip_bounds(bad.w).max);
  EXPECT_EQ(Itas::User_max, Itas::kip_bounds(nullptr).max);
}

} // namespace

#include "start_names.h"

namespace {

TEST(Debugger_names, BehindRomCutTo13)
{
  struct Case
  {
    char const *path, *thread, *task, *image;
  } const cases[] = {
    { "rom/hello", "#hello", "hello", "hello" },
    { "rom/a-very-long-program-name", "#a-very-long-p", "a-very-long-p", "a-very-long-program-name" },
    { "x/rom/y/rom/z", "#y/rom/z", "y/rom/z", "z" },
    { "plain", "#plain", "plain", "plain" },
    { "rom/", "#", "", "" },
  };
  for (auto const &c : cases)
    {
      Itas::Debugger_names const n = Itas::debugger_names(c.path);
      EXPECT_STREQ(c.thread, n.thread) << c.path;
      EXPECT_STREQ(c.task, n.task) << c.path;
      EXPECT_STREQ(c.image, Itas::program_name(c.path)) << c.path;
    }
}

} // namespace
