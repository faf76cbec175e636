#include <gtest/gtest.h>
#include <memory>
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/caps/obj_space.h"
#include "objects/caps/page_owner_info.h"
#include "platform/console/kout.h"
#include "platform/kmem/memory_quota.h"
#include "test_objects.h"
#include "../slab/fake_slab_blocks.h"

namespace {

class Test_quota : public Memory_quota
{
public:
  explicit Test_quota(Mword limit) : Memory_quota(nullptr, limit) {}
  void release() override {}
};

Space *const test_space = reinterpret_cast<Space *>(0x5ace0);

class Obj_space_test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Fake::reset();
    Fake_obj::reset();
    Page_owner_info::init_cache();
    set_console_output(&con);
  }
  void TearDown() override
  {
    set_console_output(nullptr);
    space.release_tables();
    EXPECT_TRUE(Fake_obj::live_pages.empty());
  }

  Obj_space::Insert_result insert(Kobject_iface *o, Mword index, Mword rights)
  {
    Capability_entry *e = nullptr;
    return space.insert(o, index, 0, rights, &e);
  }

  Test_quota quota{ 1u << 20 };
  Obj_space space{ &quota, test_space };
  Capture_console con;
};

TEST_F(Obj_space_test, lookup_of_a_missing_table_level_allocates_nothing)
{
  EXPECT_FALSE(space.lookup(0).valid());   // no first level yet
  ASSERT_TRUE(space.alloc_dir());
  EXPECT_EQ(quota.current(), 4096u);
  for (Mword i : { Mword(0), Mword(0x3ffff), Mword(0x40000), ~Mword(0) })
    {
      EXPECT_FALSE(space.lookup(i).valid()) << std::hex << i;
      EXPECT_EQ(space.entry(i), nullptr);
    }
  EXPECT_EQ(quota.current(), 4096u);
  EXPECT_EQ(Fake_obj::live_pages.size(), 1u);
}

TEST_F(Obj_space_test, lookup_answers_object_and_rights)
{
  Test_obj o;
  struct Case { Mword rights; Mword read_back; Mword ws; bool d; } cases[] = {
    { 0x04, 0x04, 0, false },
    { 0x01, 0x05, 1, false },
    { 0x03, 0x07, 3, false },
    { 0x0f, 0x0f, 3, true },
    { 0xff, 0xff, 3, true },
    { 0xf2, 0xf6, 2, false },   // class rights and counted kept, R implied
  };
  Mword index = 0x300;
  for (Case const &c : cases)
    {
      ASSERT_EQ(insert(&o, index, c.rights), Obj_space::Insert_ok);
      Obj_space::Cap cap = space.lookup(index);
      EXPECT_EQ(cap.obj, &o);
      EXPECT_EQ(cap.rights, c.read_back) << std::hex << c.rights;
      EXPECT_EQ(cap.ws(), c.ws);
      EXPECT_EQ(cap.deletable(), c.d);
      // The object word keeps W and S beside the interface pointer.
      EXPECT_EQ(space.entry(index)->obj_word(), reinterpret_cast<Mword>(&o) | c.ws);
      ++index;
    }
  EXPECT_FALSE(space.lookup(index).valid());   // the next slot of the same page is empty
}

TEST_F(Obj_space_test, insert_answers_by_what_the_slot_holds)
{
  Test_obj a, b;
  EXPECT_EQ(insert(&a, 7, 0x05), Obj_space::Insert_ok);
  EXPECT_EQ(insert(&a, 7, 0x05), Obj_space::Insert_same);
  EXPECT_EQ(insert(&a, 7, 0x0e), Obj_space::Insert_widened);
  EXPECT_EQ(space.lookup(7).rights, 0x0fu);   // the union remains
  EXPECT_EQ(insert(&b, 7, 0x0f), Obj_space::Insert_other);
  EXPECT_EQ(space.lookup(7).obj, &a);
  EXPECT_EQ(space.lookup(7).rights, 0x0fu);

  EXPECT_EQ(insert(&a, 0x3ffff, 0x05), Obj_space::Insert_ok);
  EXPECT_EQ(space.lookup(0x3ffff).obj, &a);
  EXPECT_EQ(insert(&a, 0x40000, 0x05), Obj_space::Insert_no_mem);
  EXPECT_THROW(space.insert(&a, 8, 1, 0x05, nullptr), Fake::Kernel_stop);
}

TEST_F(Obj_space_test, table_blocks_are_charged_to_the_quota_and_refunded)
{
  Test_obj o;
  ASSERT_EQ(insert(&o, 0, 5), Obj_space::Insert_ok);
  EXPECT_EQ(quota.current(), 2 * 4096u);           // first level and one page
  ASSERT_EQ(insert(&o, 255, 5), Obj_space::Insert_ok);
  EXPECT_EQ(quota.current(), 2 * 4096u);           // same page
  ASSERT_EQ(insert(&o, 256, 5), Obj_space::Insert_ok);
  EXPECT_EQ(quota.current(), 3 * 4096u);
  EXPECT_EQ(Fake_obj::live_pages.size(), 3u);

  // Slots have to be emptied by unmapping before the task goes.
  for (Mword i : { Mword(0), Mword(255), Mword(256) })
    space.entry(i)->clear();
  space.release_tables();
  EXPECT_EQ(quota.current(), 0u);
  EXPECT_TRUE(Fake_obj::live_pages.empty());
  EXPECT_FALSE(space.lookup(0).valid());
}

TEST_F(Obj_space_test, no_quota_or_no_memory_changes_nothing)
{
  Test_obj o;
  Test_quota tight(4096);
  Obj_space s(&tight, test_space);
  Capability_entry *e;
  EXPECT_EQ(s.insert(&o, 0, 0, 5, &e), Obj_space::Insert_no_mem);   // the page is refused
  EXPECT_EQ(tight.current(), 4096u);                                 // the first level stays
  EXPECT_EQ(Fake_obj::live_pages.size(), 1u);
  s.release_tables();
  EXPECT_EQ(tight.current(), 0u);

  Fake_obj::page_budget = 1;   // first level only; the page allocation fails
  EXPECT_EQ(insert(&o, 0x1234, 5), Obj_space::Insert_no_mem);
  EXPECT_EQ(quota.current(), 4096u);   // the page's charge went back
  EXPECT_FALSE(space.lookup(0x1234).valid());

  Fake_obj::page_budget = 0;
  Obj_space none(&quota, test_space);
  EXPECT_FALSE(none.alloc_dir());
  EXPECT_EQ(quota.current(), 4096u);
}

TEST_F(Obj_space_test, each_page_gets_its_owner_record)
{
  Test_obj o;
  ASSERT_EQ(insert(&o, 0x1234, 5), Obj_space::Insert_ok);
  Capability_entry *e = space.entry(0x1234);

  // What the debugger does with a capability node.
  Address entry_addr = reinterpret_cast<Address>(e->node()) - 4;
  ASSERT_EQ(entry_addr, reinterpret_cast<Address>(e));
  Page_owner_info *r = Page_owner_info::lookup(Page_owner_info::table, entry_addr >> 12);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->owner, test_space);
  EXPECT_EQ(r->base_index + ((entry_addr >> 4) & 0xff), 0x1234u);

  e->clear();
  space.release_tables();
  EXPECT_EQ(Page_owner_info::lookup(Page_owner_info::table, entry_addr >> 12), nullptr);
  EXPECT_EQ(con.text.find("Warning"), std::string::npos) << con.text;
}

TEST_F(Obj_space_test, page_without_record_warns_and_still_works)
{
  Test_obj o;
  // Exhaust the record cache: no more slabs, and every free record taken.
  int const budget = fake_blocks.budget;
  fake_blocks.budget = 0;
  std::vector<Page_owner_info *> taken;
  while (Page_owner_info *r = Page_owner_info::alloc())
    taken.push_back(r);

  ASSERT_EQ(insert(&o, 0x500, 5), Obj_space::Insert_ok);
  EXPECT_EQ(space.lookup(0x500).obj, &o);
  EXPECT_NE(con.text.find("\033[31mKERNEL\033[m: Warning: oom: could not allocate debug info fo page "),
            std::string::npos) << con.text;

  space.entry(0x500)->clear();
  space.release_tables();
  EXPECT_NE(con.text.find("\033[31mKERNEL\033[m: Warning: could not find debug info for page "),
            std::string::npos) << con.text;

  for (Page_owner_info *r : taken)
    Page_owner_info::free(r);
  fake_blocks.budget = budget;
}

// ---------------------------------------------------------------------------
// map_obj_initially

class Map_initially_test : public Obj_space_test
{
protected:
  // Gives o a further capability at index with rights, as a later map would.
  void add_cap(Obj_space &s, Kobject_iface *o, Mword index, Mword rights)
  {
    Capability_entry *e;
    ASSERT_EQ(s.insert(o, index, 0, rights, &e), Obj_space::Insert_ok);
    o->map_root()->link(e);
    if (rights & QB_CAP_RIGHT_COUNTED)
      o->map_root()->inc_count();
  }

  Test_quota other_quota{ 0 };
  Obj_space other{ &other_quota, test_space };
  Kobject_reap_list reap;

  void TearDown() override
  {
    other.release_tables();
    Obj_space_test::TearDown();
  }
};

TEST_F(Map_initially_test, first_capability_is_counted_with_every_right)
{
  Test_obj o;
  ASSERT_TRUE(map_obj_initially(&o, &space, 1, &reap));
  Obj_space::Cap c = space.lookup(1);
  EXPECT_EQ(c.obj, &o);
  EXPECT_EQ(c.rights, 0xffu);
  EXPECT_EQ(o.map_root()->count(), 1);
  EXPECT_EQ(o.map_root()->head(), space.entry(1)->node());
  EXPECT_TRUE(reap.empty());

  EXPECT_FALSE(map_obj_initially(&o, &space, 0x40000, &reap));
  Fake_obj::page_budget = 0;
  EXPECT_FALSE(map_obj_initially(&o, &space, 0x800, &reap));

  // Mapping the same object again leaves it alone.
  ASSERT_TRUE(map_obj_initially(&o, &space, 1, &reap));
  EXPECT_EQ(o.map_root()->count(), 1);
  EXPECT_TRUE(reap.empty());
  EXPECT_TRUE(o.existence_lock()->valid());
}

TEST_F(Map_initially_test, replacing_drops_only_the_replaced_capability)
{
  // The old object also lives in another task; its capability here carries D.
  Test_obj old("old"), fresh("fresh");
  ASSERT_TRUE(map_obj_initially(&old, &space, 5, &reap));
  add_cap(other, &old, 9, 0x1f);   // counted, with D
  add_cap(other, &old, 10, 0x07);  // uncounted
  ASSERT_EQ(old.map_root()->count(), 2);

  ASSERT_TRUE(map_obj_initially(&fresh, &space, 5, &reap));
  EXPECT_EQ(space.lookup(5).obj, &fresh);
  EXPECT_EQ(other.lookup(9).obj, &old);    // the other holders keep theirs
  EXPECT_EQ(other.lookup(10).obj, &old);
  EXPECT_EQ(old.map_root()->count(), 1);
  EXPECT_TRUE(reap.empty());
  EXPECT_TRUE(old.existence_lock()->valid());

  // Walk the old object's list: exactly the two slots in the other table.
  int n = 0;
  for (Cap_link *l = old.map_root()->head(); l; l = l->next, ++n)
    EXPECT_EQ(Capability_entry::of_node(l)->obj(), &old);
  EXPECT_EQ(n, 2);

  for (Mword i : { Mword(9), Mword(10) })
    other.entry(i)->clear();
}

TEST_F(Map_initially_test, replacing_the_last_counted_capability_deletes_the_object)
{
  Test_obj old("old"), fresh("fresh");
  ASSERT_TRUE(map_obj_initially(&old, &space, 5, &reap));
  add_cap(other, &old, 3, 0x07);   // uncounted: keeps nothing alive

  ASSERT_TRUE(map_obj_initially(&fresh, &space, 5, &reap));
  EXPECT_FALSE(other.lookup(3).valid());
  EXPECT_TRUE(old.map_root()->no_capabilities());
  EXPECT_EQ(old.map_root()->count(), 0);
  EXPECT_EQ(reap.head(), &old);
  EXPECT_FALSE(old.existence_lock()->valid());
}

TEST_F(Map_initially_test, takes_the_mapping_locks_once_locks_are_on)
{
  Test_obj old("old"), fresh("fresh");
  add_cap(other, &old, 3, 0x17);
  add_cap(other, &old, 4, 0x17);
  ASSERT_TRUE(map_obj_initially(&old, &space, 5, &reap));
  Fake_obj::events.clear();
  mapping_locks_enabled = true;
  bool ok = map_obj_initially(&fresh, &space, 5, &reap);
  mapping_locks_enabled = false;
  ASSERT_TRUE(ok);
  EXPECT_EQ(Fake_obj::events, (std::vector<std::string>{ "lock", "unlock", "lock", "unlock" }));
  for (Mword i : { Mword(3), Mword(4) })
    other.entry(i)->clear();
}

} // namespace
