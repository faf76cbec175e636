// Texts and steps of the mapping-database frame view.
#include <gtest/gtest.h>
#include <string>
#include "debugger/string_buffer.h"
#include "debugger/views/mapdb_text.h"

namespace {

using namespace Mapdb_text;

std::string size_text(Unsigned64 bytes)
{
  char buf[32];
  String_buffer b(buf, sizeof(buf));
  page_size(b, bytes);
  return buf;
}

TEST(Mapdb_text, page_size_units)
{
  EXPECT_EQ(size_text(512), "512B");
  EXPECT_EQ(size_text(4096), "4K");
  EXPECT_EQ(size_text(2u << 20), "2M");
  EXPECT_EQ(size_text(1u << 30), "1G");
  EXPECT_EQ(size_text(Unsigned64(3) << 40), "3T");
  EXPECT_EQ(size_text(1536), "1K");          // whole units only
  EXPECT_EQ(size_text(Unsigned64(1) << 63), "8X");   // the last unit keeps the rest
}

TEST(Mapdb_text, number_field_and_lock)
{
  EXPECT_EQ(number_width(1, 0), 1);
  EXPECT_EQ(number_width(1, 9), 10);
  EXPECT_EQ(number_width(1, 10), 0);         // from 11 on: no field width
  EXPECT_EQ(number_width(7, 200), 0);
  EXPECT_EQ(lock_value(0), 0u);
  EXPECT_EQ(lock_value(0xf0001000), 1u);     // held
  EXPECT_EQ(lock_value(0xf0001001), 2u);     // the lock bit wins
  EXPECT_EQ(lock_value(1), 2u);
}

TEST(Mapdb_text, frame_steps_wrap_at_both_ends)
{
  Mword const last = 0x9ffff;
  struct Case { Mword frame; Step s; Mword want; } const cases[] = {
    { 0, Next, 1 }, { last, Next, 0 }, { last + 5, Next, 0 },
    { 0, Prev, last }, { 7, Prev, 6 }, { last + 5, Prev, last },
    { 0, Next_super, 512 }, { 511, Next_super, 512 }, { 512, Next_super, 1024 },
    { last - 10, Next_super, 0 },              // past the end
    { 0, Prev_super, last }, { 511, Prev_super, last }, { 512, Prev_super, 0 },
    { 1500, Prev_super, 512 },
  };
  for (Case const &c : cases)
    EXPECT_EQ(step(c.frame, last, c.s), c.want) << std::hex << c.frame << " " << c.s;
}

} // namespace
