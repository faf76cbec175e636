// Random maps, grants and unmaps against a reference model of who got which page
// from whom: after every step each live mapping must be found at its depth, each
// removed one must be gone, no frame may stay locked, and every holder's quota must
// show exactly its nodes and tables.
#include <map>
#include <random>
#include <tuple>
#include <vector>
#include "mapdb_env.h"

namespace {

struct Model_mapping
{
  unsigned space;    // task index
  Mword virt, phys;  // 4 KiB page numbers of the start
  unsigned shift;    // 18, 9 or 0
  int parent;        // -1: the root
  unsigned depth;
  bool alive;
};

unsigned const Levels[] = { 18, 9, 0 };
enum { Root = -1, Root_shift = 20, Phys_pages = 2 << 18 };

class Mdb_random : public Mapdb_env
{
protected:
  std::vector<Model_mapping> m;
  // Sub-tables by (owner mapping or Root, their frame size, index of the frame
  // they hang in, counted in frames of the size above).
  std::map<std::tuple<int, unsigned, Mword>, bool> tables;
  std::mt19937 rng;

  Mword rnd(Mword n) { return std::uniform_int_distribution<Mword>(0, n - 1)(rng); }
  unsigned shift_of(int id) const { return id == Root ? unsigned(Root_shift) : m[id].shift; }
  Mem_space *space_of(int id) { return id == Root ? root : task[m[id].space]; }

  static Mword table_cost(unsigned shift) { return shift == 18 ? Mword(Top_cost) : Mword(Sub_cost); }

  bool overlaps(unsigned s, Mword virt, unsigned shift) const
  {
    for (auto const &x : m)
      if (x.alive && x.space == s && virt < x.virt + (Mword(1) << x.shift)
          && x.virt < virt + (Mword(1) << shift))
        return true;
    return false;
  }

  // A free place in the task's space, or ~0 when a few tries find none.
  Mword fresh_virt(unsigned s, unsigned shift)
  {
    for (unsigned tries = 0; tries < 64; ++tries)
      {
        Mword v = rnd(0x100000 >> shift) << shift;
        if (!overlaps(s, v, shift))
          return v;
      }
    return ~Mword(0);
  }

  void step_map()
  {
    std::vector<int> parents{ Root };
    for (int i = 0; i < int(m.size()); ++i)
      if (m[i].alive)
        parents.push_back(i);
    int p = parents[rnd(parents.size())];
    unsigned pshift = shift_of(p);
    std::vector<unsigned> sizes;
    for (unsigned l : Levels)
      if (l <= pshift && (p != Root || l < Root_shift))
        sizes.push_back(l);
    unsigned shift = sizes[rnd(sizes.size())];
    Mword pphys = p == Root ? 0 : m[p].phys;
    Mword span = p == Root ? Mword(Phys_pages) : (Mword(1) << pshift);
    Mword phys = pphys + (rnd(span >> shift) << shift);
    unsigned to = unsigned(rnd(4));
    Mword virt = fresh_virt(to, shift);
    if (virt == ~Mword(0))
      return;
    Mword from_virt = p == Root ? phys : m[p].virt + (phys - pphys);

    ASSERT_TRUE(map(space_of(p), from_virt, phys, Mword(1) << shift, task[to], virt));
    unsigned depth = p != Root && m[p].shift == shift ? m[p].depth + 1 : 0;
    ASSERT_LT(depth, 256u);
    m.push_back(Model_mapping{ to, virt, phys, shift, p, depth, true });

    // The tables between the parent's page size and the new one.
    unsigned above = pshift;
    for (unsigned l : Levels)
      if (l < pshift && l >= shift)
        {
          if (!(p == Root && l == 18))
            tables[{ p, l, phys >> above }] = true;
          above = l;
        }
  }

  void remove(int id)
  {
    m[id].alive = false;
    drop_tables(id);
    for (int i = 0; i < int(m.size()); ++i)
      if (m[i].alive && m[i].parent == id)
        remove(i);
  }

  void drop_tables(int owner, Mword top_frame = ~Mword(0))
  {
    for (auto it = tables.begin(); it != tables.end();)
      {
        auto [o, l, idx] = it->first;
        bool in_frame = top_frame == ~Mword(0) || (idx << (l == 9 ? 18 : 9)) >> 18 == top_frame;
        it = o == owner && in_frame ? tables.erase(it) : std::next(it);
      }
  }

  void step_unmap()
  {
    std::vector<int> live;
    for (int i = 0; i < int(m.size()); ++i)
      if (m[i].alive)
        live.push_back(i);
    if (live.empty() || rnd(20) == 0)
      {
        // The root takes a whole 1 GiB frame back.
        Mword f = rnd(Phys_pages >> 18);
        Mapdb::Frame h = find(root, f << 18, f << 18);
        Mapdb::flush(h, true, 0, Gb);
        h.clear();
        for (int i = 0; i < int(m.size()); ++i)
          if (m[i].alive && m[i].parent == Root && m[i].phys >> 18 == f)
            remove(i);
        drop_tables(Root, f);
        return;
      }
    int id = live[rnd(live.size())];
    bool me_too = rnd(2);
    Mapdb::Frame h = find(task[m[id].space], m[id].phys, m[id].virt);
    ASSERT_TRUE(h.valid());
    Mapdb::flush(h, me_too, 0, Mword(1) << m[id].shift);
    h.clear();
    if (me_too)
      remove(id);
    else
      {
        drop_tables(id);
        for (int i = 0; i < int(m.size()); ++i)
          if (m[i].alive && m[i].parent == id)
            remove(i);
      }
  }

  void step_grant()
  {
    std::vector<int> live;
    for (int i = 0; i < int(m.size()); ++i)
      if (m[i].alive)
        live.push_back(i);
    if (live.empty())
      return;
    int id = live[rnd(live.size())];
    unsigned to = unsigned(rnd(4));
    Mword virt = fresh_virt(to, m[id].shift);
    if (virt == ~Mword(0))
      return;
    Mapdb::Frame h = find(task[m[id].space], m[id].phys, m[id].virt);
    ASSERT_TRUE(h.valid());
    ASSERT_TRUE(Mapdb::grant(h, task[to], virt));
    h.clear();
    m[id].space = to;
    m[id].virt = virt;
  }

  void check()
  {
    Mword expect[4] = {};
    Mword expect_root = Top_cost;
    size_t nodes = 0;
    for (auto const &x : m)
      {
        Mword off = rnd(Mword(1) << x.shift);
        bool covered = false;
        for (auto const &y : m)
          covered |= y.alive && y.space == x.space && y.phys >> y.shift == (x.phys + off) >> y.shift
                     && x.virt + off >= y.virt && x.virt + off < y.virt + (Mword(1) << y.shift);
        unsigned depth;
        bool found = mapped(task[x.space], x.phys + off, x.virt + off, &depth);
        ASSERT_EQ(found, covered);
        if (!x.alive)
          continue;
        ASSERT_EQ(depth, x.depth);
        expect[x.space] += Node;
        ++nodes;
      }
    for (auto const &t : tables)
      {
        int owner = std::get<0>(t.first);
        Mword cost = Node + table_cost(std::get<1>(t.first) == 18 ? 18 : 0);
        (owner == Root ? expect_root : expect[m[owner].space]) += cost;
        ++nodes;
      }
    for (unsigned i = 0; i < 4; ++i)
      ASSERT_EQ(charged(i), expect[i]) << "task " << i;
    ASSERT_EQ(root_charged(), expect_root);
    ASSERT_EQ(live_nodes(), nodes);
    ASSERT_EQ(live_tables(), tables.size() + 1);
    ASSERT_TRUE(Fake_mapdb::held.empty());
  }
};

TEST_F(Mdb_random, maps_grants_and_unmaps_agree_with_the_model)
{
  for (unsigned seed = 1; seed <= 6; ++seed)
    {
      rng.seed(seed);
      for (unsigned step = 0; step < 600; ++step)
        {
          Mword r = rnd(10);
          if (r < 6)
            step_map();
          else if (r < 8)
            step_unmap();
          else
            step_grant();
          if (HasFatalFailure())
            {
              ADD_FAILURE() << "seed " << seed << " step " << step;
              return;
            }
          check();
          if (HasFatalFailure())
            {
              ADD_FAILURE() << "seed " << seed << " step " << step;
              return;
            }
        }
      // The root takes everything back: every charge returns.
      for (Mword f = 0; f < 4; ++f)
        {
          Mapdb::Frame h = find(root, f << 18, f << 18);
          Mapdb::flush(h, false, 0, Gb);
          h.clear();
        }
      for (auto &x : m)
        x.alive = false;
      tables.clear();
      check();
      m.clear();
    }
}

} // namespace
