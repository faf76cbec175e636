// Mapdb::lookup_src_dst over one family of mappings of physical page 0x205:
// root -> A (2 MiB) -> B (4 KiB) -> C, and A -> D beside B.
#include <set>
#include "fakes/fakes.h"
#include "mapdb/mapdb_env.h"

using Fake_mapdb::held;

namespace {

class Src_dst_test : public Mapdb_env
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(map_from_root(0x200, Mb2, A, 0x4000));
    ASSERT_TRUE(map(A, 0x4000, 0x205, Kb4, B, 0x777));
    ASSERT_TRUE(map(B, 0x777, 0x205, Kb4, C, 0x888));
    ASSERT_TRUE(map(A, 0x4000, 0x205, Kb4, D, 0x999));
    ASSERT_TRUE(map_from_root(0x40000, Kb4, D, 0x10));   // another 1 GiB frame
  }

  struct Who { Mem_space *space; Mword key, virt; };

  // The answer, checking that exactly the handles' frames stay locked.
  int ask(Who s, Who d)
  {
    Mapdb::Frame sh, rh;
    int r = Mapdb::lookup_src_dst(db.treemap(), s.space, s.key, s.virt, d.space, d.key, d.virt,
                                  &sh, &rh);
    if (r < 0)
      {
        EXPECT_TRUE(held.empty());
        EXPECT_FALSE(sh.valid() || rh.valid());
        return r;
      }
    EXPECT_TRUE(sh.valid() && rh.valid());
    std::set<Switch_lock const *> frames{ &sh.frame->lock, &rh.frame->lock };
    EXPECT_EQ(held, frames);
    EXPECT_EQ(sh.space(), s.space);
    EXPECT_EQ(rh.space(), d.space);
    if (sh.frame == rh.frame)
      rh = Mapdb::Frame();
    sh.clear();
    rh.clear();
    EXPECT_TRUE(held.empty());
    return r;
  }

  Mem_space *A = task[0], *B = task[1], *C = task[2], *D = task[3];
};

TEST_F(Src_dst_test, answers_how_the_receivers_mapping_relates_to_the_senders)
{
  Who root_ = { root, 0x205, 0x205 }, a = { A, 0x205, 0x4005 }, b = { B, 0x205, 0x777 },
      c = { C, 0x205, 0x888 }, d = { D, 0x205, 0x999 };
  struct Case { Who s, d; int want; char const *what; } cases[] = {
    { root_, a, 0, "root to its direct child (in the root's 2 MiB sub-table)" },
    { a, b, 0, "to a child in the sender's own sub-table" },
    { b, c, 0, "to a child in the same list" },
    { a, c, 1, "to a grandchild" },
    { root_, c, 1, "root to a great-grandchild" },
    { b, d, 1, "between siblings" },
    { d, b, 1, "between siblings, the other way" },
    { c, a, 2, "back to an ancestor across tables" },
    { c, b, 2, "back to the parent" },
    { c, root_, 2, "back to the root pager" },
    { a, a, 2, "a mapping onto itself" },
    { root_, root_, 2, "the root pager onto itself" },
    { b, { B, 0x205, 0x555 }, -1, "the receiver has no such mapping" },
    { { C, 0x205, 0x1 }, a, -1, "the sender has no such mapping" },
    { a, { D, 0x40000, 0x10 }, 1, "mappings in two frames" },
    { a, { D, 0x40001, 0x11 }, -1, "missing in another frame" },
  };
  for (auto const &c : cases)
    EXPECT_EQ(ask(c.s, c.d), c.want) << c.what;
}

TEST_F(Src_dst_test, handles_must_be_empty_and_keys_inside_the_table)
{
  Mapdb::Frame sh, rh;
  ASSERT_TRUE(Mapdb::lookup(db.treemap(), 0x205, B, 0x777, &sh));
  EXPECT_THROW(Mapdb::lookup_src_dst(db.treemap(), A, 0x205, 0x4005, B, 0x205, 0x777, &sh, &rh),
               Fake::Kernel_stop);
  sh.clear();
  EXPECT_THROW(Mapdb::lookup_src_dst(db.treemap(), A, 0x100000, 0, B, 0x205, 0x777, &sh, &rh),
               Fake::Kernel_stop);
  EXPECT_TRUE(held.empty());
}

} // namespace
