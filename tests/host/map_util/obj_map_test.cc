// Capability map, grant and unmap: the tables' slots and the objects' lists and
// counts move together.
#include <set>
#include "map_env.h"
#include "objects/base/kobject_reap_list.h"

namespace {

class Cap_obj : public Kobject
{
  KOBJECT_TYPE
public:
  void invoke(Mword, Mword, Syscall_frame *, qb_utcb_t *) override {}
  // Losing class right 0x20 narrows the capability to another interface.
  Kobject_iface *downgrade(Mword removed) override { return weaker && (removed & 0x20) ? weaker : this; }

  std::set<Capability_entry *> caps()
  {
    std::set<Capability_entry *> r;
    for (Cap_link *n = map_root()->head(); n; n = n->next)
      r.insert(Capability_entry::of_node(n));
    return r;
  }
  Smword count() { return map_root()->count(); }

  Kobject_iface *weaker = nullptr;
};

enum : Mword { RWS = QB_CAP_RIGHTS_RWS, All = QB_CAP_RIGHTS_ALL, Counted = QB_CAP_RIGHT_COUNTED,
               D = QB_CAP_RIGHT_D };

class Obj_map_test : public Map_env
{
protected:
  Capability_entry *slot(unsigned task_no, Mword i) { return t(task_no).space.obj_space().entry(i); }
  Obj_space::Cap cap(unsigned task_no, Mword i) { return t(task_no).space.obj_space().lookup(i); }

  // The first capability of o: all rights, counted, with D.
  void give(Cap_obj &o, unsigned task_no, Mword i)
  { ASSERT_TRUE(map_obj_initially(&o, &t(task_no).space.obj_space(), i, &reaped)); }

  Map_result copy(unsigned from, Mword s, unsigned to, Mword d, Mword attribs = All, bool grant = false,
                  Mword n = 1)
  { return obj_map(t(from).sp(), s, n, t(to).sp(), d, reaped.tail(), grant, attribs); }

  Mword unmap(unsigned task_no, Mword i, Mword rights, Mword mask)
  { return obj_unmap(t(task_no).sp(), qb_fpage_obj(i << 12, 0, rights), mask, reaped.tail()); }

  bool reaped_only(Kobject *o) { return reaped.head() == o && o->next_to_reap() == nullptr; }

  Kobject_reap_list reaped;
};

TEST_F(Obj_map_test, copies_go_into_empty_slots_counted_as_the_attributes_say)
{
  Cap_obj x;
  give(x, 0, 5);
  EXPECT_EQ(copy(0, 5, 1, 7).raw, 0u);
  EXPECT_EQ(copy(0, 5, 2, 7, RWS).raw, 0u);
  EXPECT_EQ(cap(1, 7).obj, &x);
  EXPECT_EQ(cap(1, 7).rights, All);
  EXPECT_EQ(cap(2, 7).rights, RWS);
  EXPECT_EQ(x.count(), 2);
  EXPECT_EQ(x.caps(), (std::set<Capability_entry *>{ slot(0, 5), slot(1, 7), slot(2, 7) }));

  // Through a flexpage: send-base bit 4 asks for an uncounted copy.
  qb_fpage_t fp = qb_fpage_obj(5 << 12, 0, RWS), window = qb_fpage_obj(9 << 12, 0, 0);
  EXPECT_EQ(fpage_map(t(0).sp(), fp, t(3).sp(), window, QB_MAP_ITEM_MAP, reaped.tail()).raw, 0u);
  EXPECT_EQ(fpage_map(t(0).sp(), fp, t(4).sp(), window, QB_MAP_ITEM_MAP | QB_MAP_ITEM_CAP_UNCOUNTED,
                      reaped.tail()).raw, 0u);
  EXPECT_EQ(cap(3, 9).rights, RWS | Counted);
  EXPECT_EQ(cap(4, 9).rights, RWS);
  EXPECT_EQ(x.count(), 3);
  EXPECT_TRUE(reaped.empty());
}

TEST_F(Obj_map_test, replacing_a_slot_drops_only_that_capability_of_the_old_object)
{
  Cap_obj x, y;
  give(x, 0, 5);
  give(y, 0, 6);
  ASSERT_EQ(copy(0, 6, 1, 8).raw, 0u);     // y counted twice, both with D

  EXPECT_EQ(copy(0, 5, 1, 8, RWS).raw, 0u);
  EXPECT_EQ(cap(1, 8).obj, &x);
  EXPECT_EQ(cap(1, 8).rights, RWS);         // the new rights, nothing of y's
  EXPECT_EQ(y.caps(), std::set<Capability_entry *>{ slot(0, 6) });
  EXPECT_EQ(y.count(), 1);
  EXPECT_TRUE(reaped.empty());

  // Over y's last capability: y goes.
  EXPECT_EQ(copy(0, 5, 0, 6).raw, 0u);
  EXPECT_TRUE(y.caps().empty());
  EXPECT_EQ(y.count(), 0);
  EXPECT_TRUE(reaped_only(&y));
  EXPECT_EQ(x.count(), 2);                  // slot 6 counted, 1/8 not
}

TEST_F(Obj_map_test, the_same_object_takes_the_new_rights_in_place_and_a_slot_onto_itself_stays)
{
  Cap_obj x;
  give(x, 0, 5);
  ASSERT_EQ(copy(0, 5, 1, 8, RWS).raw, 0u);
  Capability_entry *e = slot(1, 8);

  // Wider, then narrower again: each re-map replaces the rights, never merges them.
  struct { Mword attribs, rights; Smword count; } const steps[] = {
    { All, All, 2 },                                  // became counted
    { RWS, RWS, 1 },                                  // uncounted again
    { QB_CAP_RIGHT_R | Counted, QB_CAP_RIGHT_R | Counted, 2 },
    { QB_CAP_RIGHT_R | QB_CAP_RIGHT_S, QB_CAP_RIGHT_R | QB_CAP_RIGHT_S, 1 },
  };
  for (auto const &st : steps)
    {
      EXPECT_EQ(copy(0, 5, 1, 8, st.attribs).raw, 0u);
      EXPECT_EQ(cap(1, 8).rights, st.rights) << "attribs " << st.attribs;
      EXPECT_EQ(x.count(), st.count) << "attribs " << st.attribs;
      EXPECT_EQ(x.caps(), (std::set<Capability_entry *>{ slot(0, 5), e }));
    }

  EXPECT_EQ(copy(0, 5, 0, 5, RWS).raw, 0u);
  EXPECT_EQ(cap(0, 5).rights, All);
  EXPECT_EQ(x.count(), 1);
  EXPECT_TRUE(reaped.empty());
}

TEST_F(Obj_map_test, an_uncounted_remap_keeps_the_last_counted_reference)
{
  Cap_obj x;
  give(x, 0, 5);
  ASSERT_EQ(copy(0, 5, 1, 8).raw, 0u);          // counted: 2
  ASSERT_EQ(copy(0, 5, 2, 9, RWS).raw, 0u);     // uncounted
  unmap(0, 5, RWS, Unmap_self);                 // 1/8 holds the last count
  ASSERT_EQ(x.count(), 1);

  EXPECT_EQ(copy(2, 9, 1, 8, RWS).raw, 0u);
  EXPECT_EQ(cap(1, 8).rights, RWS | Counted);
  EXPECT_EQ(x.count(), 1);
  EXPECT_EQ(x.caps(), (std::set<Capability_entry *>{ slot(1, 8), slot(2, 9) }));
  EXPECT_TRUE(reaped.empty());
}

TEST_F(Obj_map_test, grant_moves_the_node_and_a_dropped_last_count_deletes)
{
  Cap_obj x;
  give(x, 0, 5);
  EXPECT_EQ(copy(0, 5, 1, 9, All, true).raw, 0u);
  EXPECT_FALSE(cap(0, 5).valid());
  EXPECT_EQ(cap(1, 9).obj, &x);
  EXPECT_EQ(x.caps(), std::set<Capability_entry *>{ slot(1, 9) });
  EXPECT_EQ(x.count(), 1);

  // Moved without its count: that was the last reference.
  EXPECT_EQ(copy(1, 9, 2, 3, RWS, true).raw, 0u);
  EXPECT_FALSE(cap(1, 9).valid());
  EXPECT_FALSE(cap(2, 3).valid());
  EXPECT_TRUE(x.caps().empty());
  EXPECT_TRUE(reaped_only(&x));
}

TEST_F(Obj_map_test, unmap_changes_slots_only_with_bit_31)
{
  Cap_obj x;
  give(x, 0, 5);
  ASSERT_EQ(copy(0, 5, 1, 7).raw, 0u);
  ASSERT_EQ(copy(0, 5, 2, 7, RWS | D).raw, 0u);

  unmap(1, 7, RWS, 0);
  EXPECT_EQ(cap(1, 7).rights, All);

  unmap(1, 7, QB_CAP_RIGHT_W | D, Unmap_self);  // no R: only rights go
  EXPECT_EQ(cap(1, 7).rights, All & ~Mword(QB_CAP_RIGHT_W | D));
  EXPECT_EQ(x.caps().size(), 3u);

  unmap(2, 7, RWS, Unmap_self);                 // uncounted, D without bit 30
  EXPECT_FALSE(cap(2, 7).valid());
  EXPECT_EQ(x.count(), 2);
  unmap(1, 7, RWS, Unmap_self);                 // counted, another one left
  EXPECT_EQ(x.count(), 1);
  EXPECT_EQ(x.caps(), std::set<Capability_entry *>{ slot(0, 5) });
  EXPECT_TRUE(reaped.empty());
}

TEST_F(Obj_map_test, unmap_with_d_and_bit_30_deletes_the_object_in_every_task)
{
  Cap_obj x;
  give(x, 0, 5);
  ASSERT_EQ(copy(0, 5, 1, 7).raw, 0u);
  ASSERT_EQ(copy(0, 5, 2, 7, RWS).raw, 0u);

  unmap(1, 7, RWS, Unmap_self | Unmap_delete_obj);
  EXPECT_FALSE(cap(0, 5).valid() || cap(1, 7).valid() || cap(2, 7).valid());
  EXPECT_EQ(x.count(), 0);
  EXPECT_TRUE(reaped_only(&x));
}

TEST_F(Obj_map_test, the_last_counted_capability_takes_the_uncounted_ones_along)
{
  Cap_obj x;
  give(x, 0, 5);
  ASSERT_EQ(copy(0, 5, 1, 7, RWS).raw, 0u);
  unmap(0, 5, RWS, Unmap_self);
  EXPECT_FALSE(cap(1, 7).valid());
  EXPECT_TRUE(reaped_only(&x));
}

TEST_F(Obj_map_test, ranges_skip_missing_pages_and_end_at_the_last_index)
{
  Cap_obj x, y;
  give(x, 0, 5);
  give(y, 0, 0x305);
  EXPECT_EQ(copy(0, 0, 1, 0x1000, All, false, 0x400).raw, 0u);
  EXPECT_EQ(cap(1, 0x1005).obj, &x);
  EXPECT_EQ(cap(1, 0x1305).obj, &y);

  Cap_obj z;
  give(z, 0, 0x3ffff);
  EXPECT_EQ(copy(0, 0x3fffe, 1, 0x3fffe, All, false, 4).raw, 0u);
  EXPECT_EQ(cap(1, 0x3ffff).obj, &z);

  con.text.clear();
  EXPECT_EQ(copy(0, 0x100, 1, 0x100, All, false, 8).raw, Mword(Map_result::Nothing_mapped));
  EXPECT_NE(con.text.find("\033[31mKERNEL\033[m: Warning: nothing mapped: (Obj_space) from ["),
            std::string::npos);

  t(1).space.set_caps(Space::Caps_mem);
  EXPECT_EQ(copy(0, 5, 1, 6).raw, 0u);
  EXPECT_FALSE(cap(1, 6).valid());
}

TEST_F(Obj_map_test, a_full_table_stops_with_map_failed)
{
  Cap_obj x;
  give(x, 0, 5);
  Test_task poor(false, 32 + 4096);    // page tables' root and the first table level only
  poor.space.set_caps(Space::Caps_all);
  EXPECT_EQ(obj_map(t(0).sp(), 5, 1, poor.sp(), 5, reaped.tail()).raw, Mword(Map_result::Map_failed));
  EXPECT_EQ(x.count(), 1);
}

TEST_F(Obj_map_test, dropping_class_rights_maps_the_narrower_interface)
{
  Cap_obj x, narrow;
  x.weaker = &narrow;
  give(x, 0, 5);
  give(narrow, 0, 6);
  EXPECT_EQ(copy(0, 5, 1, 7, All & ~Mword(0x20)).raw, 0u);
  EXPECT_EQ(cap(1, 7).obj, &narrow);
  EXPECT_EQ(narrow.count(), 2);
  EXPECT_EQ(x.count(), 1);
}

} // namespace

KOBJECT_DEFINE_TYPE(Cap_obj, KOBJECT_BASE(Cap_obj, Kobject));
