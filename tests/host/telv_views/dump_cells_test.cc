// Memory dump cells, highlight bounds, page-wise Home and End, and the rows of a
// compressed range dump.
#include <gtest/gtest.h>
#include <string>
#include "debugger/views/dump_cells.h"

namespace {

using namespace Dump_cells;

std::string cell(char mode, Mword w, bool readable = true, Highlight h = Highlight())
{
  char buf[32];
  data_cell(buf, sizeof(buf), mode, readable, w, h);
  return buf;
}

TEST(Dump_cells, cells_per_mode)
{
  struct Case { char mode; Mword w; bool readable; std::string text; } const cases[] = {
    { 'd', 0, true, "       0" },
    { 'd', 0xffffffff, true, "      -1" },
    { 'd', 0x1234abcd, true, "1234abcd" },
    { 'd', 0x1234abcd, false, "--------" },
    { 'b', 0x44332211, true, "11223344" },
    { 'b', 0, false, "--------" },
    { 'c', 0x0a434241, true, "ABC." },
    { 'c', 0x7f7e2020, true, "  ~." },
    { 'c', 0, false, "----" },
  };
  for (Case const &c : cases)
    EXPECT_EQ(cell(c.mode, c.w, c.readable), c.text) << c.mode << " " << std::hex << c.w;
  EXPECT_EQ(next_mode('c'), 'd');
  EXPECT_EQ(next_mode('d'), 'b');
  EXPECT_EQ(next_mode('b'), 'c');
}

TEST(Dump_cells, highlight_bounds)
{
  Highlight h = Highlight::around(0x80001000);
  EXPECT_EQ(h.lo, 0x7ff01000u);
  EXPECT_EQ(h.hi, 0x80101000u);
  EXPECT_EQ(cell('d', 0x7ff01000, true, h), "\033[33;1m7ff01000\033[m");
  EXPECT_EQ(cell('d', 0x80101000, true, h), "\033[33;1m80101000\033[m");
  EXPECT_EQ(cell('d', 0x80101004, true, h), "80101004");
  EXPECT_EQ(cell('d', 0x7ff00ffc, true, h), "7ff00ffc");
  EXPECT_EQ(Highlight::around(0x80000).lo, 0u);
  EXPECT_EQ(Highlight::around(0xfff80000).hi, 0xfffffffeu);
  EXPECT_EQ(Highlight::around(0xffefffff).hi, 0xfffffffeu);
  EXPECT_EQ(Highlight::around(0xffeffffe).hi, 0xfffffffeu);
  EXPECT_FALSE(Highlight().contains(0));      // nothing highlighted at first
  EXPECT_FALSE(Highlight().contains(1));
}

TEST(Dump_cells, home_and_end_by_page)
{
  Geometry g = Geometry::of(80);              // 8 words, 32 bytes a row
  ASSERT_EQ(g.bytes_per_row(), 32u);
  Pos p = g.at(0x80001234);
  EXPECT_EQ(g.address(p), 0x80001234u);
  Pos e = g.end(p);
  EXPECT_EQ(g.address(e), 0x80001ffcu);       // last word of the page
  EXPECT_EQ(g.end(e).row, e.row + 128);       // then a page down
  Pos h = g.home(p);
  EXPECT_EQ(g.address(h), 0x80001000u);
  EXPECT_EQ(g.home(h).row, h.row - 128);
  // The top and the bottom of the address space hold.
  EXPECT_EQ(g.home(g.at(0)).row, 0u);
  Pos top = g.end(g.at(0xfffffffc));
  EXPECT_EQ(top.row, g.last_row());
  EXPECT_EQ(g.address(top), 0xfffffffcu);
  // Another width keeps the page rule.
  Geometry w = Geometry::of(120);
  ASSERT_EQ(w.bytes_per_row(), 48u);
  EXPECT_EQ(w.address(w.home(w.at(0x2468))), 0x2000u);
  EXPECT_EQ(w.address(w.end(w.at(0x2000))), 0x2ffcu);
}

TEST(Dump_cells, range_dump_counts_the_row_of_its_end)
{
  Geometry g = Geometry::of(80);
  EXPECT_EQ(g.dump_rows(0x1000, 0x1004), 1u);
  EXPECT_EQ(g.dump_rows(0x1000, 0x1020), 2u);
  EXPECT_EQ(g.dump_rows(0x1010, 0x1fff), 128u);
  EXPECT_EQ(g.dump_rows(0, 0xffffffff), g.last_row() + 1);
}

} // namespace
