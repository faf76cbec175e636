// Memory map, grant and unmap between task spaces, from the root pager's identity
// space down.
#include <algorithm>
#include <vector>
#include "map_env.h"

namespace {

enum : Address { P = 0x80200000, Q = 0x80600000, Kb = 0x1000 };
enum : unsigned { R = QB_FPAGE_R, W = QB_FPAGE_W, RW = QB_FPAGE_RW, RWX = QB_FPAGE_RWX };

using Mem_map_test = Map_env;

size_t count(std::string const &text, std::string const &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

bool flushed_all_vmids() { return std::count(Fake_ptab::ops.begin(), Fake_ptab::ops.end(), "tlbiallnsnhis") > 0; }

TEST_F(Mem_map_test, unmap_takes_rights_from_derived_pages_and_with_bit_31_from_the_own)
{
  Test_task &a = t(0), &b = t(1);
  EXPECT_EQ(map(*root, P, 14, a, 0x10000).raw, 0u);
  EXPECT_EQ(map(a, 0x10000, 14, b, 0x20000, RW).raw, 0u);
  for (Mword i = 0; i < 4; ++i)
    {
      Page pa = at(a, 0x10000 + i * Kb), pb = at(b, 0x20000 + i * Kb);
      EXPECT_TRUE(pa.mapped && pb.mapped);
      EXPECT_EQ(pa.phys, P + i * Kb);
      EXPECT_EQ(pb.phys, P + i * Kb);
      EXPECT_EQ(pa.rights, RWX);
      EXPECT_EQ(pb.rights, RW);
    }
  unsigned depth;
  ASSERT_TRUE(in_db(a, P + Kb, 0x11000, &depth));
  EXPECT_EQ(depth, 0u);
  ASSERT_TRUE(in_db(b, P + Kb, 0x21000, &depth));
  EXPECT_EQ(depth, 1u);

  EXPECT_EQ(unmap(a, mem(0x10000, 14, W), 0), 0u);
  EXPECT_EQ(at(b, 0x22000).rights, R);
  EXPECT_EQ(at(a, 0x12000).rights, RWX);
  EXPECT_TRUE(in_db(b, P + 2 * Kb, 0x22000));

  EXPECT_EQ(unmap(a, mem(0x10000, 14, R), 0), 0u);
  EXPECT_FALSE(at(b, 0x22000).mapped);
  EXPECT_FALSE(in_db(b, P + 2 * Kb, 0x22000));
  EXPECT_TRUE(at(a, 0x12000).mapped);

  EXPECT_EQ(unmap(a, mem(0x10000, 14, R), Unmap_self), 0u);
  EXPECT_FALSE(at(a, 0x12000).mapped);
  EXPECT_FALSE(in_db(a, P + 2 * Kb, 0x12000));
}

TEST_F(Mem_map_test, unmap_stops_at_the_end_of_its_range)
{
  Test_task &a = t(0), &b = t(1);
  ASSERT_EQ(map(*root, P, 15, a, 0x10000).raw, 0u);
  ASSERT_EQ(map(a, 0x10000, 15, b, 0x20000).raw, 0u);

  unmap(a, mem(0x12000, 13, R), 0);
  unmap(a, mem(0x14000, 12, R), Unmap_self);
  for (Mword i = 0; i < 8; ++i)
    {
      EXPECT_EQ(at(b, 0x20000 + i * Kb).mapped, i < 2 || i > 4) << i;
      EXPECT_EQ(at(a, 0x10000 + i * Kb).mapped, i != 4) << i;
    }
}

TEST_F(Mem_map_test, superpages_map_whole_where_the_receiver_allows_and_in_4k_steps_elsewhere)
{
  Test_task &a = t(0), &b = t(1), &c = t(2);
  ASSERT_EQ(map(*root, P, 21, a, 0x200000).raw, 0u);
  EXPECT_EQ(at(a, 0x200000).order, 21u);

  ASSERT_EQ(map(a, 0x200000, 21, c, 0x400000).raw, 0u);
  EXPECT_EQ(at(c, 0x400000).order, 21u);

  // b's tables at 0x400000 already end at 4 KiB (a page of another frame there).
  ASSERT_EQ(map(*root, Q, 12, b, 0x401000).raw, 0u);
  ASSERT_EQ(map(a, 0x200000, 21, b, 0x400000).raw, 0u);
  for (Mword off : { Mword(0), Mword(0x1000), Mword(0x1ff000) })
    {
      Page p = at(b, 0x400000 + off);
      EXPECT_EQ(p.order, 12u);
      EXPECT_EQ(p.phys, P + off);
      EXPECT_TRUE(in_db(b, P + off, 0x400000 + off));
    }
  EXPECT_FALSE(in_db(b, Q, 0x401000));
}

TEST_F(Mem_map_test, grant_moves_the_page_and_its_database_node_with_the_derived_pages)
{
  Test_task &a = t(0), &b = t(1), &c = t(2);
  ASSERT_EQ(map(*root, P, 12, a, 0x10000).raw, 0u);
  ASSERT_EQ(map(a, 0x10000, 12, c, 0x50000).raw, 0u);

  EXPECT_EQ(map(a, 0x10000, 12, b, 0x30000, RWX, QB_MAP_ITEM_GRANT).raw, 0u);
  EXPECT_FALSE(at(a, 0x10000).mapped);
  EXPECT_FALSE(in_db(a, P, 0x10000));
  EXPECT_EQ(at(b, 0x30000).phys, P);
  unsigned depth;
  ASSERT_TRUE(in_db(b, P, 0x30000, &depth));
  EXPECT_EQ(depth, 0u);

  // What a had given is now revoked through b.
  unmap(b, mem(0x30000, 12, R), 0);
  EXPECT_FALSE(at(c, 0x50000).mapped);
  EXPECT_TRUE(at(b, 0x30000).mapped);
}

TEST_F(Mem_map_test, grant_from_a_superpage_warns_once_and_maps)
{
  Test_task &a = t(0), &b = t(1);
  ASSERT_EQ(map(*root, P, 21, a, 0x200000).raw, 0u);
  con.text.clear();

  EXPECT_EQ(map(a, 0x200000, 13, b, 0x30000, RWX, QB_MAP_ITEM_GRANT).raw, 0u);
  EXPECT_EQ(count(con.text, "\033[31mKERNEL\033[m: Warning: XXX Can't GRANT page from superpage ("), 1u);
  EXPECT_EQ(count(con.text, "), demoting to MAP"), 1u);
  EXPECT_EQ(at(a, 0x200000).order, 21u);
  unsigned depth;
  for (Mword i = 0; i < 2; ++i)
    {
      EXPECT_EQ(at(b, 0x30000 + i * Kb).phys, P + i * Kb);
      ASSERT_TRUE(in_db(b, P + i * Kb, 0x30000 + i * Kb, &depth));
      EXPECT_EQ(depth, 0u);      // a child of a's 2 MiB mapping, in its sub-table
    }
}

TEST_F(Mem_map_test, mapping_back_onto_an_ancestor_leaves_the_ancestor_alone)
{
  Test_task &a = t(0), &b = t(1), &c = t(2);
  ASSERT_EQ(map(*root, P, 12, a, 0x10000).raw, 0u);
  ASSERT_EQ(map(a, 0x10000, 12, b, 0x20000).raw, 0u);
  ASSERT_EQ(map(b, 0x20000, 12, c, 0x50000, R).raw, 0u);

  EXPECT_EQ(map(c, 0x50000, 12, a, 0x10000, R).raw, 0u);
  EXPECT_EQ(map(c, 0x50000, 12, *root, P, R).raw, 0u);
  EXPECT_EQ(at(a, 0x10000).rights, RWX);
  EXPECT_TRUE(in_db(a, P, 0x10000));
  EXPECT_TRUE(at(b, 0x20000).mapped && at(c, 0x50000).mapped);
  EXPECT_TRUE(in_db(c, P, 0x50000));
}

TEST_F(Mem_map_test, remapping_widens_in_place_from_the_same_sender_and_replaces_from_another)
{
  Test_task &a = t(0), &b = t(1), &c = t(2), &d = t(3);
  // d's node comes after b's in the frame's list, so that removing b's page
  // frees the nodes in front of d's.
  ASSERT_EQ(map(*root, P, 12, d, 0x40000).raw, 0u);
  ASSERT_EQ(map(*root, P, 12, a, 0x10000).raw, 0u);
  ASSERT_EQ(map(a, 0x10000, 12, b, 0x20000, R).raw, 0u);
  ASSERT_EQ(map(b, 0x20000, 12, c, 0x50000, R).raw, 0u);

  EXPECT_EQ(map(a, 0x10000, 12, b, 0x20000, RW).raw, 0u);
  EXPECT_EQ(at(b, 0x20000).rights, RW);
  EXPECT_TRUE(at(c, 0x50000).mapped);          // the database entry stayed
  EXPECT_TRUE(in_db(c, P, 0x50000));

  EXPECT_EQ(map(d, 0x40000, 12, b, 0x20000, R).raw, 0u);
  EXPECT_EQ(at(b, 0x20000).rights, R);         // replaced, not merged
  EXPECT_FALSE(at(c, 0x50000).mapped);         // derived from b's old page
  unmap(d, mem(0x40000, 12, R), 0);
  EXPECT_FALSE(at(b, 0x20000).mapped);         // b's page now comes from d
  EXPECT_TRUE(at(a, 0x10000).mapped);
}

TEST_F(Mem_map_test, a_4k_page_displaces_a_block_of_another_frame_with_what_derives_from_it)
{
  Test_task &a = t(0), &b = t(1), &c = t(2);
  ASSERT_EQ(map(*root, Q, 21, b, 0x400000).raw, 0u);
  ASSERT_EQ(map(b, 0x400000, 21, c, 0x600000).raw, 0u);
  ASSERT_EQ(map(*root, P, 12, a, 0x10000).raw, 0u);

  EXPECT_EQ(map(a, 0x10000, 12, b, 0x401000).raw, 0u);
  EXPECT_FALSE(at(b, 0x400000).mapped);
  Page p = at(b, 0x401000);
  EXPECT_EQ(p.order, 12u);
  EXPECT_EQ(p.phys, P);
  EXPECT_FALSE(at(c, 0x600000).mapped);
  EXPECT_FALSE(in_db(c, Q, 0x600000));
}

TEST_F(Mem_map_test, only_a_send_window_without_pages_reports_nothing_mapped)
{
  Test_task &a = t(0), &b = t(1);
  EXPECT_EQ(map(a, 0x10000, 14, b, 0x20000).raw, Mword(Map_result::Nothing_mapped));
  EXPECT_EQ(count(con.text, "\033[31mKERNEL\033[m: Warning: nothing mapped: (Mem_space) from ["), 1u);

  // A page the database does not know (as the kernel's own pages) is skipped
  // without the warning.
  con.text.clear();
  ASSERT_EQ(a.mem().v_insert(P, 0x10, 12, Page_attribs(RWX, Page_attribs::Cached)), Mem_space::Insert_ok);
  EXPECT_EQ(map(a, 0x10000, 12, b, 0x20000).raw, 0u);
  EXPECT_FALSE(at(b, 0x20000).mapped);
  EXPECT_EQ(con.text, "");
}

TEST_F(Mem_map_test, unmapping_the_whole_space_leaves_pages_the_database_does_not_know)
{
  Test_task &a = t(0), &b = t(1);
  ASSERT_EQ(map(*root, P, 21, a, 0x200000).raw, 0u);
  ASSERT_EQ(map(*root, Q, 13, a, 0x10000).raw, 0u);
  ASSERT_EQ(map(a, 0x10000, 12, b, 0x20000).raw, 0u);
  ASSERT_EQ(a.mem().v_insert(0x1000, 0xffffe, 12, Page_attribs(R, Page_attribs::Cached)), Mem_space::Insert_ok);

  unmap(a, qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE | 0xf), Unmap_self);
  EXPECT_FALSE(at(a, 0x200000).mapped);
  EXPECT_FALSE(at(a, 0x11000).mapped);
  EXPECT_FALSE(at(b, 0x20000).mapped);
  EXPECT_FALSE(in_db(a, P, 0x200000));
  EXPECT_TRUE(at(a, 0xffffe000).mapped);
}

TEST_F(Mem_map_test, flush_set_holds_four_spaces_then_flushes_every_vmid)
{
  Test_task &a = t(0);
  ASSERT_EQ(map(*root, P, 13, a, 0x10000).raw, 0u);
  for (unsigned i = 1; i < 6; ++i)
    ASSERT_EQ(map(a, 0x10000, 12, t(i), 0x20000).raw, 0u);
  ASSERT_EQ(map(a, 0x11000, 12, t(1), 0x21000).raw, 0u);
  for (unsigned i = 2; i < 5; ++i)
    ASSERT_EQ(map(a, 0x11000, 12, t(i), 0x21000).raw, 0u);

  Fake_ptab::ops.clear();
  unmap(a, mem(0x11000, 12, W), 0);      // four children
  EXPECT_FALSE(flushed_all_vmids());
  unmap(a, mem(0x10000, 12, W), 0);      // five
  EXPECT_TRUE(flushed_all_vmids());

  // A space whose last other reference went meanwhile is released at the end.
  static std::vector<Space *> released;
  released.clear();
  auto saved = Space::release;
  Space::release = [](Space *s) { released.push_back(s); };
  t(2).space.dec_ref();
  unmap(a, mem(0x11000, 12, R), 0);      // four children, each in the set
  Space::release = saved;
  EXPECT_EQ(released, std::vector<Space *>{ t(2).sp() });
  for (unsigned i = 1; i < 6; ++i)
    EXPECT_EQ(t(i).space.ref_cnt(), i == 2 ? 0u : 1u);
}

TEST_F(Mem_map_test, dispatch_maps_a_kind_only_into_a_matching_window_between_capable_spaces)
{
  Test_task &a = t(0), &b = t(1);
  ASSERT_EQ(map(*root, P, 12, a, 0x10000).raw, 0u);
  qb_fpage_t page = mem(0x10000, 12);
  qb_fpage_t whole = qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE);
  struct Case { qb_fpage_t fp, window; uint8_t caps; bool maps; } cases[] = {
    { qb_fpage_io(0x10, 0), qb_fpage_io(0x10, 0), Space::Caps_all, false },
    { page, qb_fpage_obj(0, 0, 0), Space::Caps_all, false },
    { page, mem(0x20000, 12, 0), Space::Caps_obj, false },
    { page, whole, Space::Caps_all, true },
  };
  for (auto const &c : cases)
    {
      b.space.set_caps(c.caps);
      EXPECT_EQ(map(a, c.fp, b, c.window, 0x20000).raw, 0u);
      EXPECT_EQ(at(b, 0x20000).mapped, c.maps);
    }
  b.space.set_caps(Space::Caps_obj);
  unmap(b, mem(0x20000, 12, R), Unmap_self);
  EXPECT_TRUE(at(b, 0x20000).mapped);
}

TEST_F(Mem_map_test, running_out_of_memory_stops_with_map_failed_and_keeps_nothing_half_made)
{
  Fake_ptab::table_budget = 0;
  EXPECT_EQ(map(*root, P, 12, t(0), 0x10000).raw, Mword(Map_result::Map_failed));
  Fake_ptab::table_budget = -1;

  // Room for the page tables but not for the database node.
  Test_task poor(false, 32 + 2 * 4096);
  EXPECT_EQ(map(*root, P, 13, poor, 0x10000).raw, Mword(Map_result::Map_failed));
  EXPECT_FALSE(at(poor, 0x10000).mapped);
  EXPECT_FALSE(at(poor, 0x11000).mapped);
  EXPECT_EQ(poor.quota.current(), 32u + 2 * 4096);
}

} // namespace
