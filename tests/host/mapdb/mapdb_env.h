#pragma once
// A database over the standard page sizes (1 GiB, 2 MiB, 4 KiB) with a root pager's
// identity space and four tasks, each with its own counted quota.
#include <gtest/gtest.h>
#include "mapdb_fakes.h"
#include "mem_space/mem_space_fakes.h"
#include "objects/mem/mapdb.h"

struct Identity_space : Mem_space
{
  explicit Identity_space(Memory_quota *q) : Mem_space(q) {}
  bool is_identity_space() const override { return true; }
};

enum : Mword { Top_cost = 1024 + 28, Sub_cost = 4096 + 28, Node = 12,
               Gb = 1 << 18, Mb2 = 1 << 9, Kb4 = 1 };

class Mapdb_env : public ::testing::Test
{
protected:
  Mapdb_env()
  {
    Fake_ptab::reset();
    Fake_mapdb::reset();
    for (unsigned i = 0; i < 4; ++i)
      {
        task_quota[i] = new Test_quota(1 << 30);
        task[i] = new Mem_space(task_quota[i]);
      }
    root = new Identity_space(&root_quota);
    for (unsigned i = 0; i < 4; ++i)
      base[i] = task_quota[i]->current();
    root_base = root_quota.current();
    static unsigned const orders[] = { 30, 21, 12 };
    // Count from here: a test may hold nodes of its own before the database.
    node_base = Fake_mapdb::live_mappings.size();
    table_base = Fake_mapdb::live_treemaps.size();
    db.init(root, orders, 3);
  }

  size_t live_nodes() const { return Fake_mapdb::live_mappings.size() - node_base; }
  size_t live_tables() const { return Fake_mapdb::live_treemaps.size() - table_base; }

  ~Mapdb_env() override
  {
    // Everything the database holds goes with it: what is left was lost on the way.
    db.destroy_for_test();
    EXPECT_TRUE(Fake_mapdb::live_mappings.empty()) << "mapping nodes leaked";
    EXPECT_TRUE(Fake_mapdb::live_treemaps.empty()) << "tables leaked";
    EXPECT_TRUE(Fake_mapdb::live_frames.empty()) << "frame arrays leaked";
    EXPECT_EQ(root_charged(), 0u);
    for (unsigned i = 0; i < 4; ++i)
      EXPECT_EQ(charged(i), 0u) << "task " << i;
    for (unsigned i = 0; i < 4; ++i)
      {
        delete task[i];
        delete task_quota[i];
      }
    delete root;
  }

  // What the database charged each holder.
  Mword charged(unsigned i) const { return task_quota[i]->current() - base[i]; }
  Mword root_charged() const { return root_quota.current() - root_base; }

  // from's mapping of phys at virt (for the root: phys itself), with its frame locked.
  Mapdb::Frame find(Mem_space *from, Mword phys, Mword virt)
  {
    Mapdb::Frame h;
    if (!Mapdb::lookup(db.treemap(), phys, from, virt, &h))
      return Mapdb::Frame();
    return h;
  }

  // from (holding phys at from_virt) maps size pages from phys on to `to` at to_virt.
  bool map(Mem_space *from, Mword from_virt, Mword phys, Mword size, Mem_space *to, Mword to_virt)
  {
    Mapdb::Frame p = find(from, phys, from_virt);
    if (!p.valid())
      return false;
    Mapdb::Frame r = Mapdb::insert(p, to, to_virt, size, phys & (p.treemap->frame_pages() - 1));
    p.clear();
    return r.valid();
  }
  bool map_from_root(Mword phys, Mword size, Mem_space *to, Mword to_virt)
  { return map(root, phys, phys, size, to, to_virt); }

  bool mapped(Mem_space *s, Mword phys, Mword virt, unsigned *depth = nullptr)
  {
    Mapdb::Frame h = find(s, phys, virt);
    if (!h.valid())
      return false;
    if (depth)
      *depth = h.mapping()->depth();
    h.clear();
    return true;
  }

  Test_quota root_quota{1 << 30};
  Test_quota *task_quota[4];
  Mem_space *task[4];
  Identity_space *root;
  Mword base[4], root_base;
  size_t node_base, table_base;
  Mapdb db;
};
