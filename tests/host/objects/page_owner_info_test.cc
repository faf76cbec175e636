#include <gtest/gtest.h>
#include "fakes/fakes.h"
#include "objects/caps/page_owner_info.h"

namespace {

struct Page_owner_info_test : ::testing::Test
{
  Page_owner_info::Bucket table[Page_owner_info::Buckets] = {};
  Page_owner_info recs[4] = {};

  Page_owner_info *rec(unsigned i, Mword page)
  {
    recs[i].page = page;
    recs[i].base_index = 0x100 * i;
    return &recs[i];
  }
};

TEST_F(Page_owner_info_test, pages_sharing_a_bucket_are_all_found)
{
  Mword const a = 0xf0412, b = a + 1024, c = a + 7 * 1024;
  Page_owner_info::insert(table, rec(0, a));
  Page_owner_info::insert(table, rec(1, b));
  Page_owner_info::insert(table, rec(2, c));
  Page_owner_info::insert(table, rec(3, a + 1));

  EXPECT_EQ(Page_owner_info::lookup(table, a), &recs[0]);
  EXPECT_EQ(Page_owner_info::lookup(table, b), &recs[1]);
  EXPECT_EQ(Page_owner_info::lookup(table, c), &recs[2]);
  EXPECT_EQ(Page_owner_info::lookup(table, a + 1), &recs[3]);

  // Out of the middle of its bucket; the others stay.
  EXPECT_EQ(Page_owner_info::remove(table, b), &recs[1]);
  EXPECT_EQ(Page_owner_info::lookup(table, b), nullptr);
  EXPECT_EQ(Page_owner_info::lookup(table, a), &recs[0]);
  EXPECT_EQ(Page_owner_info::lookup(table, c), &recs[2]);
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_FALSE(table[a & 0x3ff].lock.is_locked());
}

TEST_F(Page_owner_info_test, a_page_without_record_is_not_found_nor_removed)
{
  Page_owner_info::insert(table, rec(0, 0x12345));
  EXPECT_EQ(Page_owner_info::lookup(table, 0x12345 + 1024), nullptr);
  EXPECT_EQ(Page_owner_info::remove(table, 0x12345 + 1024), nullptr);
  EXPECT_EQ(Page_owner_info::lookup(table, 0x12345), &recs[0]);
  EXPECT_EQ(Page_owner_info::remove(table, 0x99), nullptr);
}

} // namespace
