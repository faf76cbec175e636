// Page-table viewer cells: entry decoding and texts of both table variants.
#include <gtest/gtest.h>
#include <string>
#include "debugger/views/ptab_cells.h"

namespace {

using namespace Ptab_cells;

std::string cell(Unsigned64 e, unsigned level, Variant v, bool raw = false, bool past = false)
{
  char buf[64];
  entry_cell(buf, sizeof(buf), e, level, v, raw, past);
  return buf;
}

std::string const Uncached = "\033[34;1mn\033[m";

TEST(Ptab_cells, leaf_and_table_cells_of_both_variants)
{
  // Kernel: AttrIndx 2 is cached, bit 7 (AP[2]) set is read-only.
  Unsigned64 const k_rw_cached = 0x80123000ull | (2 << 2) | 0x400 | 3;
  Unsigned64 const k_ro_device = 0x80123000ull | 0x80 | 0x400 | 3;
  // Task: MemAttr 0xf is cached, bit 7 (S2AP write) set is writable.
  Unsigned64 const t_rw_cached = 0x80123000ull | (0xf << 2) | 0xc0 | 0x400 | 3;
  Unsigned64 const t_ro_xn = 0x80123000ull | (0xf << 2) | 0x40 | 0x400 | 3 | (1ull << 54);
  struct Case { Unsigned64 e; unsigned level; Variant v; std::string text; } const cases[] = {
    { k_rw_cached, 2, Kernel, "        80123-pw\033[m" },
    { k_ro_device, 2, Kernel, "        80123" + Uncached + "pr\033[m" },
    { t_rw_cached, 2, Task, "        80123-pw\033[m" },
    { t_ro_xn, 2, Task, "        80123-p\033[31mr\033[m" },
    { t_rw_cached & ~2ull, 2, Task, "        80123-?w\033[m" },
    // A 2 MiB block at level 1: the low bits of the output address are not shown.
    { 0x80300000ull | (0xf << 2) | 0xc0 | 1, 1, Task, "        80200-Mw\033[m" },
    { 0x40000000ull | (2 << 2) | 1, 0, Kernel, "        40000-Gw\033[m" },
    // Table entries: the next table's address, no permission letter.
    { 0x80456003ull, 0, Task, "        80456-P-" },
    { 0x80456003ull, 1, Kernel, "        80456-P-" },
  };
  for (Case const &c : cases)
    EXPECT_EQ(cell(c.e, c.level, c.v), c.text) << std::hex << c.e << " level " << c.level;
}

TEST(Ptab_cells, invalid_raw_and_past_end)
{
  EXPECT_EQ(cell(0x80123002ull, 2, Task), "        -       ");
  EXPECT_EQ(cell(0x0040000080123ff7ull, 2, Task, true), "  40000080123ff7");
  EXPECT_EQ(cell(0, 2, Task, true), "               0");
  EXPECT_EQ(cell(0x80123fffull, 2, Task, false, true), "   ###  ");
}

TEST(Ptab_cells, geometry)
{
  Geometry g0 = Geometry::of(80, 0);
  EXPECT_EQ(g0.columns, 5u);
  EXPECT_EQ(g0.rows, 1u);                     // four entries, one row
  Geometry g2 = Geometry::of(80, 2);
  EXPECT_EQ(g2.rows, 128u);
  EXPECT_EQ(g2.index(1, 1), 4u);
  Geometry narrow = Geometry::of(20, 1);      // one entry per row
  EXPECT_EQ(narrow.columns, 2u);
  EXPECT_EQ(narrow.rows, 512u);
  Geometry tiny = Geometry::of(3, 0);
  EXPECT_EQ(tiny.columns, 2u);
}

} // namespace
