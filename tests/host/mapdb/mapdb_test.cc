#include <string>
#include <tuple>
#include <vector>
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "mapdb_env.h"
#include "platform/console/kout.h"

using Mdb_test = Mapdb_env;
using Fake_mapdb::held;

TEST(Mdb_levels, page_orders_become_levels_of_at_most_twelve_bits)
{
  struct Case { std::vector<unsigned> orders; std::vector<unsigned> levels; char const *text; } cases[] = {
    { { 30, 21, 12 }, { 18, 9, 0 },
      "MDB: use page size: 30\r\nMDB: use page size: 21\r\nMDB: use page size: 12\r\n" },
    { { 12 }, { 8, 0 }, "MDB: use page size: 20\r\nMDB: use page size: 12\r\n" },
    { { 21, 12 }, { 9, 0 }, "MDB: use page size: 21\r\nMDB: use page size: 12\r\n" },
  };
  for (auto const &c : cases)
    {
      Fake_ptab::reset();
      Fake_mapdb::reset();
      Test_quota q(1 << 30);
      Identity_space root(&q);
      Capture_console con;
      set_console_output(&con);
      Mapdb db;
      Mword const before = q.current();
      db.init(&root, c.orders.data(), unsigned(c.orders.size()));
      set_console_output(nullptr);
      EXPECT_EQ(con.text, c.text);
      ASSERT_EQ(db.num_levels(), c.levels.size());
      for (unsigned i = 0; i < db.num_levels(); ++i)
        EXPECT_EQ(db.levels()[i], c.levels[i]);
      EXPECT_EQ(db.treemap()->key_end(), Mword(1) << (20 - c.levels[0]));
      EXPECT_EQ(db.treemap()->owner(), &root);
      EXPECT_TRUE(db.constructed());
      db.destroy_for_test();
      EXPECT_EQ(q.current(), before) << "the top table is refunded";
    }
}

TEST_F(Mdb_test, top_table_covers_4_gib_in_four_frames_charged_to_the_root)
{
  EXPECT_EQ(db.treemap()->key_end(), 4u);
  EXPECT_EQ(db.treemap()->page_shift(), 18u);
  EXPECT_EQ(root_charged(), Top_cost);
  EXPECT_TRUE(db.valid_address(0xfffff));
  EXPECT_FALSE(db.valid_address(0x100000));
  EXPECT_THROW(db.init(root, db.levels(), 0), Fake::Kernel_stop);   // "!_constructed"
}

TEST_F(Mdb_test, lookup_answers_the_mapping_with_only_its_deepest_frame_locked)
{
  Mapdb::Frame h = find(root, 0x1234, 0x1234);
  ASSERT_TRUE(h.valid());
  EXPECT_TRUE(h.is_owner());
  EXPECT_EQ(held, std::set<Switch_lock const *>{ &db.treemap()->frame(0)->lock });
  h.clear();

  ASSERT_TRUE(map_from_root(0x200, Mb2, task[0], 0x4000));
  ASSERT_TRUE(map(task[0], 0x4000, 0x205, Kb4, task[1], 0x777));
  h = find(task[1], 0x205, 0x777);
  ASSERT_TRUE(h.valid());
  EXPECT_EQ(held.size(), 1u);
  EXPECT_EQ(held.count(&h.frame->lock), 1u);
  EXPECT_EQ(h.page_shift(), 0u);
  EXPECT_EQ(h.space(), task[1]);
  h.clear();
  EXPECT_TRUE(held.empty());

  // Wrong address, wrong space, wrong frame: nothing found, nothing held.
  EXPECT_FALSE(mapped(task[1], 0x205, 0x778));
  EXPECT_FALSE(mapped(task[2], 0x205, 0x777));
  EXPECT_FALSE(mapped(task[1], 0x206, 0x777));
  EXPECT_TRUE(held.empty());
  EXPECT_THROW(find(task[1], 0x100000, 0), Fake::Kernel_stop);   // key outside the table
}

// The root pager maps a 2 MiB page to A, A maps one 4 KiB page of it to B.
TEST_F(Mdb_test, smaller_pages_go_into_sub_tables_owned_by_the_bigger_pages_holder)
{
  ASSERT_TRUE(map_from_root(0x400, Mb2, task[0], 0x10000));

  Mapping *head = db.treemap()->frame(0)->first;
  ASSERT_TRUE(head && head->is_submap());
  Treemap *t2m = head->submap();
  EXPECT_EQ(t2m->key_end(), 512u);
  EXPECT_EQ(t2m->page_shift(), 9u);
  EXPECT_EQ(t2m->owner(), root);
  EXPECT_EQ(t2m->page_offset(), 0u);
  Mapping *a = t2m->frame(2)->first;
  ASSERT_TRUE(a);
  EXPECT_EQ(a->space(), task[0]);
  EXPECT_EQ(a->depth(), 0u);
  EXPECT_EQ(a->page(), 0x10000u >> 9);
  EXPECT_EQ(root_charged(), Top_cost + Node + Sub_cost);
  EXPECT_EQ(charged(0), Node);

  ASSERT_TRUE(map(task[0], 0x10000 + 7, 0x407, Kb4, task[1], 0x999));
  ASSERT_TRUE(a->next() && a->next()->is_submap());
  Treemap *t4k = a->next()->submap();
  EXPECT_EQ(t4k->owner(), task[0]);
  EXPECT_EQ(t4k->page_offset(), 0x10000u);
  EXPECT_EQ(t4k->key_end(), 512u);
  Mapping *b = t4k->frame(7)->first;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->space(), task[1]);
  EXPECT_EQ(b->depth(), 0u);
  EXPECT_EQ(charged(0), Node + Node + Sub_cost);
  EXPECT_EQ(charged(1), Node);

  // A second 2 MiB mapping reuses the sub-table.
  ASSERT_TRUE(map_from_root(0x600, Mb2, task[2], 0x600));
  EXPECT_EQ(root_charged(), Top_cost + Node + Sub_cost);
  EXPECT_TRUE(held.empty());
}

TEST_F(Mdb_test, children_follow_their_parent_one_level_deeper)
{
  ASSERT_TRUE(map_from_root(0x5, Kb4, task[0], 0x50));
  ASSERT_TRUE(map(task[0], 0x50, 0x5, Kb4, task[1], 0x60));
  ASSERT_TRUE(map(task[1], 0x60, 0x5, Kb4, task[2], 0x70));
  ASSERT_TRUE(map(task[0], 0x50, 0x5, Kb4, task[3], 0x80));
  unsigned d[4];
  ASSERT_TRUE(mapped(task[0], 0x5, 0x50, &d[0]));
  ASSERT_TRUE(mapped(task[1], 0x5, 0x60, &d[1]));
  ASSERT_TRUE(mapped(task[2], 0x5, 0x70, &d[2]));
  ASSERT_TRUE(mapped(task[3], 0x5, 0x80, &d[3]));
  EXPECT_EQ(std::vector<unsigned>(d, d + 4), (std::vector<unsigned>{ 0, 1, 2, 1 }));
}

TEST_F(Mdb_test, a_mapping_at_depth_255_cannot_be_a_parent)
{
  ASSERT_TRUE(map_from_root(0x5, Kb4, task[0], 0));
  for (Mword v = 0; v < 255; ++v)
    ASSERT_TRUE(map(task[v & 1], v, 0x5, Kb4, task[(v + 1) & 1], v + 1)) << v;
  unsigned d;
  ASSERT_TRUE(mapped(task[1], 0x5, 255, &d));
  EXPECT_EQ(d, 255u);
  Mword before = charged(2);
  EXPECT_FALSE(map(task[1], 255, 0x5, Kb4, task[2], 0));
  EXPECT_EQ(charged(2), before);
  EXPECT_TRUE(held.empty());
}

TEST_F(Mdb_test, a_failed_insert_leaves_nothing_charged_or_allocated)
{
  struct Case { char const *what; int mappings, treemaps, frames; Mword quota; } cases[] = {
    { "no node for the submap", 0, -1, -1, 1 << 30 },
    { "no node for the mapping", 2, -1, -1, 1 << 30 },   // two submap nodes, then none
    { "no table object", -1, 1, -1, 1 << 30 },
    { "no frame array", -1, -1, 1, 1 << 30 },
    { "receiver's quota", -1, -1, -1, 11 },
  };
  for (auto const &c : cases)
    {
      Fake_mapdb::mapping_budget = c.mappings;
      Fake_mapdb::treemap_budget = c.treemaps;
      Fake_mapdb::frames_budget = c.frames;
      Test_quota small(c.quota);
      Mem_space to(&small);
      Mword to_base = small.current();
      auto nodes = live_nodes();
      auto tables = live_tables();
      auto arrays = Fake_mapdb::live_frames.size();
      EXPECT_FALSE(map_from_root(0x3, Kb4, &to, 0x3)) << c.what;
      EXPECT_EQ(root_charged(), Top_cost) << c.what;
      EXPECT_EQ(small.current(), to_base) << c.what;
      EXPECT_EQ(live_nodes(), nodes) << c.what;
      EXPECT_EQ(live_tables(), tables) << c.what;
      EXPECT_EQ(Fake_mapdb::live_frames.size(), arrays) << c.what;
      EXPECT_EQ(db.treemap()->frame(0)->first, nullptr) << c.what;
      EXPECT_TRUE(held.empty()) << c.what;
      Fake_mapdb::reset();
    }
}

TEST_F(Mdb_test, grant_moves_the_mapping_its_sub_table_and_their_charges)
{
  ASSERT_TRUE(map_from_root(0x400, Mb2, task[0], 0x10000));
  ASSERT_TRUE(map(task[0], 0x10007, 0x407, Kb4, task[1], 0x999));
  Mword a_before = charged(0);

  // Refused for want of quota: nothing moves.
  Test_quota tiny(Node + Node + Sub_cost - 1);
  Mem_space poor(&tiny);
  Mword poor_base = tiny.current();
  Mapdb::Frame h = find(task[0], 0x400, 0x10000);
  ASSERT_TRUE(h.valid());
  EXPECT_FALSE(Mapdb::grant(h, &poor, 0x20000));
  EXPECT_EQ(tiny.current(), poor_base);
  EXPECT_EQ(charged(0), a_before);
  EXPECT_EQ(h.space(), task[0]);

  EXPECT_TRUE(Mapdb::grant(h, task[2], 0x20000));
  Mapping *moved = h.mapping();
  h.clear();
  EXPECT_EQ(moved->space(), task[2]);
  EXPECT_EQ(moved->depth(), 0u);
  Treemap *t4k = moved->next()->submap();
  EXPECT_EQ(t4k->owner(), task[2]);
  EXPECT_EQ(t4k->page_offset(), 0x20000u);
  EXPECT_EQ(charged(0), 0u);
  EXPECT_EQ(charged(2), a_before);
  EXPECT_FALSE(mapped(task[0], 0x400, 0x10000));
  EXPECT_TRUE(mapped(task[2], 0x401, 0x20001));
  EXPECT_TRUE(mapped(task[1], 0x407, 0x999));

  // The root's own mapping is implicit: nothing to move.
  h = find(root, 0x400, 0x400);
  EXPECT_FALSE(Mapdb::grant(h, task[3], 0));
  h.clear();

  // Everything charged goes back when the new holder's mapping goes.
  h = find(task[2], 0x400, 0x20000);
  Mapdb::flush(h, true, 0, Mb2);
  h.clear();
  EXPECT_EQ(charged(2), 0u);
  EXPECT_EQ(charged(1), 0u);
  EXPECT_FALSE(mapped(task[1], 0x407, 0x999));
}

// The root maps 4 KiB to A; A maps to B and C; B maps to D.
TEST_F(Mdb_test, flush_removes_the_subtree_and_with_me_too_the_mapping)
{
  for (bool me_too : { false, true })
    {
      ASSERT_TRUE(map_from_root(0x5, Kb4, task[0], 0x50));
      ASSERT_TRUE(map(task[0], 0x50, 0x5, Kb4, task[1], 0x60));
      ASSERT_TRUE(map(task[1], 0x60, 0x5, Kb4, task[3], 0x80));
      ASSERT_TRUE(map(task[0], 0x50, 0x5, Kb4, task[2], 0x70));
      ASSERT_TRUE(map_from_root(0x5, Kb4, task[2], 0x90));   // a sibling of A stays

      Mapdb::Frame h = find(task[0], 0x5, 0x50);
      Mapdb::flush(h, me_too, 0, Kb4);
      h.clear();
      EXPECT_EQ(mapped(task[0], 0x5, 0x50), !me_too);
      EXPECT_FALSE(mapped(task[1], 0x5, 0x60));
      EXPECT_FALSE(mapped(task[2], 0x5, 0x70));
      EXPECT_FALSE(mapped(task[3], 0x5, 0x80));
      EXPECT_TRUE(mapped(task[2], 0x5, 0x90));
      EXPECT_EQ(charged(0), me_too ? Mword(0) : Mword(Node));
      EXPECT_EQ(charged(1), 0u);
      EXPECT_EQ(charged(2), Node);
      EXPECT_EQ(charged(3), 0u);

      // The root's flush clears the whole frame, sub-tables and all.
      h = find(root, 0x5, 0x5);
      Mapdb::flush(h, true, 0, Gb);
      h.clear();
      EXPECT_EQ(root_charged(), Top_cost);
      for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(charged(i), 0u);
      EXPECT_EQ(live_nodes(), 0u);
      EXPECT_EQ(live_tables(), 1u);
      EXPECT_TRUE(held.empty());
    }
}

TEST_F(Mdb_test, a_partial_flush_touches_only_the_overlapping_smaller_pages)
{
  ASSERT_TRUE(map_from_root(0x400, Mb2, task[0], 0x10000));
  ASSERT_TRUE(map(task[0], 0x10000, 0x400, Kb4, task[1], 0x100));
  ASSERT_TRUE(map(task[0], 0x10005, 0x405, Kb4, task[2], 0x200));
  ASSERT_TRUE(map(task[2], 0x200, 0x405, Kb4, task[3], 0x300));

  Mapdb::Frame h = find(task[0], 0x400, 0x10000);
  Mapdb::flush(h, false, 5, 1);
  h.clear();
  EXPECT_TRUE(mapped(task[0], 0x400, 0x10000));
  EXPECT_TRUE(mapped(task[1], 0x400, 0x100));
  EXPECT_FALSE(mapped(task[2], 0x405, 0x200));
  EXPECT_FALSE(mapped(task[3], 0x405, 0x300));
  EXPECT_EQ(charged(0), Node + Node + Sub_cost);   // the sub-table stays
  EXPECT_EQ(charged(2) + charged(3), 0u);

  // me_too with a partial range still takes the whole sub-table: it would hang
  // below the wrong node otherwise.
  h = find(task[0], 0x400, 0x10000);
  Mapdb::flush(h, true, 5, 1);
  h.clear();
  EXPECT_FALSE(mapped(task[1], 0x400, 0x100));
  EXPECT_EQ(charged(0), 0u);
  EXPECT_EQ(charged(1), 0u);
  EXPECT_EQ(live_tables(), 2u);   // the top table and the root's 2 MiB table
}

TEST_F(Mdb_test, foreach_derived_visits_what_overlaps_the_range)
{
  ASSERT_TRUE(map_from_root(0x400, Mb2, task[0], 0x10000));
  ASSERT_TRUE(map(task[0], 0x10000, 0x400, Mb2, task[1], 0x20000));   // a 2 MiB child
  ASSERT_TRUE(map(task[0], 0x10003, 0x403, Kb4, task[2], 0x300));
  ASSERT_TRUE(map(task[2], 0x300, 0x403, Kb4, task[3], 0x400));
  ASSERT_TRUE(map(task[0], 0x10009, 0x409, Kb4, task[3], 0x900));

  typedef std::tuple<Mem_space *, Mword, unsigned> Seen;
  auto visit = [&](Mword offset, Mword size) {
    std::vector<Seen> seen;
    Mapdb::Frame h = find(task[0], 0x400, 0x10000);
    Mapdb::foreach_derived(h, offset, size, [&](Mem_space *s, Mword virt, unsigned shift) {
      seen.emplace_back(s, virt, shift);
    });
    h.clear();
    return seen;
  };
  EXPECT_EQ(visit(0, Mb2), (std::vector<Seen>{ { task[2], 0x300, 0 }, { task[3], 0x400, 0 },
                                               { task[3], 0x900, 0 }, { task[1], 0x20000, 9 } }));
  EXPECT_EQ(visit(3, 1), (std::vector<Seen>{ { task[2], 0x300, 0 }, { task[3], 0x400, 0 },
                                             { task[1], 0x20000, 9 } }));
  EXPECT_EQ(visit(4, 4), (std::vector<Seen>{ { task[1], 0x20000, 9 } }));
  EXPECT_TRUE(held.empty());
}
