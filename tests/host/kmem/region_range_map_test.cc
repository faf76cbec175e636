#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include "platform/kmem/region_range_map.h"

namespace {

typedef std::vector<std::pair<Unsigned64, Unsigned64>> Ranges;

Ranges ranges(Region_range_map const &m)
{
  Ranges r;
  for (unsigned i = 0; i < m.count(); ++i)
    r.push_back({ m[i].start, m[i].end });
  return r;
}

TEST(Region_range_map, add_keeps_ranges_sorted_and_merges_overlaps)
{
  Region_range_map m;
  EXPECT_TRUE(m.add(0x500, 0x5ff));
  EXPECT_TRUE(m.add(0x100, 0x1ff));
  EXPECT_TRUE(m.add(0x300, 0x3ff));
  EXPECT_EQ(ranges(m), (Ranges{ { 0x100, 0x1ff }, { 0x300, 0x3ff }, { 0x500, 0x5ff } }));

  EXPECT_TRUE(m.add(0x180, 0x520));          // spans three ranges
  EXPECT_EQ(ranges(m), (Ranges{ { 0x100, 0x5ff } }));
  EXPECT_TRUE(m.add(0x600, 0x6ff));          // touching: one range
  EXPECT_TRUE(m.add(0x0, 0xff));
  EXPECT_EQ(ranges(m), (Ranges{ { 0x0, 0x6ff } }));
  EXPECT_TRUE(m.add(0x200, 0x300));          // inside: no change
  EXPECT_EQ(ranges(m), (Ranges{ { 0x0, 0x6ff } }));
}

TEST(Region_range_map, add_of_an_empty_range_changes_nothing)
{
  Region_range_map m;
  EXPECT_TRUE(m.add(0x1000, 0x1000));
  EXPECT_TRUE(m.add(0x2000, 0x1000));
  EXPECT_EQ(m.count(), 0u);
}

TEST(Region_range_map, remove_trims_splits_and_deletes)
{
  Region_range_map m;
  m.add(0x1000, 0x1fff);
  m.add(0x3000, 0x3fff);
  m.add(0x5000, 0x5fff);

  EXPECT_TRUE(m.remove(0x1800, 0x37ff));     // trims the first from above, the second from below
  EXPECT_EQ(ranges(m), (Ranges{ { 0x1000, 0x17ff }, { 0x3800, 0x3fff }, { 0x5000, 0x5fff } }));
  EXPECT_TRUE(m.remove(0x5400, 0x57ff));     // cuts the last in two
  EXPECT_EQ(ranges(m), (Ranges{ { 0x1000, 0x17ff }, { 0x3800, 0x3fff }, { 0x5000, 0x53ff },
                                { 0x5800, 0x5fff } }));
  EXPECT_TRUE(m.remove(0x0, 0x53ff));        // covers three
  EXPECT_EQ(ranges(m), (Ranges{ { 0x5800, 0x5fff } }));
  EXPECT_TRUE(m.remove(0x7000, 0x7fff));     // outside every range
  EXPECT_EQ(ranges(m), (Ranges{ { 0x5800, 0x5fff } }));
  EXPECT_TRUE(m.remove(0x5800, 0x5fff));
  EXPECT_EQ(m.count(), 0u);
}

TEST(Region_range_map, top_of_the_32_bit_space)
{
  Region_range_map m;
  EXPECT_TRUE(m.add(0x80000000, 0xffffffff));
  EXPECT_EQ(m.total(), 0x80000000ull);
  EXPECT_TRUE(m.remove(0xe0000000, 0xffffffff));
  EXPECT_EQ(ranges(m), (Ranges{ { 0x80000000, 0xdfffffff } }));
}

TEST(Region_range_map, a_65th_range_is_refused_without_change)
{
  Region_range_map m;
  for (unsigned i = 0; i < Region_range_map::Max_ranges; ++i)
    ASSERT_TRUE(m.add(i * 0x1000, i * 0x1000 + 0x7ff)) << i;
  Ranges full = ranges(m);

  EXPECT_FALSE(m.add(0x100000, 0x100fff));
  EXPECT_FALSE(m.remove(0x200, 0x2ff));      // a split needs one more
  EXPECT_EQ(ranges(m), full);

  EXPECT_TRUE(m.add(0x7ff, 0x1000));         // bridges two: the map shrinks
  EXPECT_EQ(m.count(), Region_range_map::Max_ranges - 1);
  EXPECT_TRUE(m.add(0x100000, 0x100fff));
}

} // namespace
