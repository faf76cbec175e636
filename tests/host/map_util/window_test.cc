#include <gtest/gtest.h>
#include "objects/mem/map_window.h"

using namespace Map_window_calc;

TEST(Map_window, smaller_side_sets_the_size_and_the_send_base_picks_the_part_of_the_larger)
{
  struct Case { Mword snd; unsigned s; Mword rcv; unsigned r; Mword base; Map_window want; } cases[] = {
    { 5, 0, 9, 0, 0xfff, { 5, 9, 1 } },                     // equal: base unused
    { 0x10, 4, 0x40, 2, 0x8, { 0x18, 0x40, 4 } },           // send larger: base bits 2-3 move the send start
    { 0x10, 4, 0x40, 2, 0x1237, { 0x14, 0x40, 4 } },        // base bits outside [r, s) ignored
    { 0x33, 0, 0x100, 8, 0x1a5, { 0x33, 0x1a5, 1 } },       // receive larger: base places the page
    { 0x13, 2, 0x47, 2, 0, { 0x10, 0x44, 4 } },             // starts round down to their sizes
    { 0x7, 3, 0x0, 31, 0x80000005, { 0x0, 0x0, 8 } },       // base bit 31 lies outside a 2^31 window
    { 0x12345, 31, 0x3, 0, 0, { 0, 0x3, 1 } },
  };
  for (auto const &c : cases)
    {
      Map_window w = fit(c.snd, c.s, c.rcv, c.r, c.base);
      EXPECT_EQ(w.snd, c.want.snd) << std::hex << c.snd << " " << c.rcv;
      EXPECT_EQ(w.rcv, c.want.rcv) << std::hex << c.snd << " " << c.rcv;
      EXPECT_EQ(w.size, c.want.size) << std::hex << c.snd << " " << c.rcv;
    }
}

TEST(Map_window, flexpage_orders_are_in_units_and_capped_at_31)
{
  EXPECT_EQ(units_order(qb_fpage_mem(0, 12, 0), true), 0u);
  EXPECT_EQ(units_order(qb_fpage_mem(0, 21, 0), true), 9u);
  EXPECT_EQ(units_order(qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE), true), 31u);
  EXPECT_EQ(units_order(qb_fpage_obj(0, 5, 0), false), 5u);
  EXPECT_EQ(units_order(qb_fpage_obj(0, 40, 0), false), 31u);

  // A page fault answered with one page into the whole space lands at the base.
  Map_window w = fit(qb_fpage_mem(0x5000, 12, 7), qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE),
                     0xabcd1000 | QB_MAP_ITEM_MAP, true);
  EXPECT_EQ(w.snd, 0x5u);
  EXPECT_EQ(w.rcv, 0xabcd1u);
  EXPECT_EQ(w.size, 1u);
  // Capability indices are not shifted by 12 bits of order.
  w = fit(qb_fpage_obj(3 << 12, 0, 7), qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE), 7 << 12, false);
  EXPECT_EQ(w.snd, 3u);
  EXPECT_EQ(w.rcv, 7u);
}
