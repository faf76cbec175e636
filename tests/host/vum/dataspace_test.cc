// Dataspaces and the allocator: flexpage choice, map rights, page-wise first touch
// and copy-on-write, the factory's create table, and a child allocator's end.
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "alloc.h"
#include "dataspace.h"
#include "dataspace_noncont.h"
#include "errors.h"
#include "fake_kernel.h"
#include "object_pool.h"
#include "vum_fixture.h"

using Vum::Dataspace;

namespace {
struct Ds : Vum_test
{
  Vum::Quota top{ nullptr, 64u << 20 };
  Vum::Allocator *alloc = nullptr;

  void SetUp() override
  {
    Vum_test::SetUp();
    alloc = new (Vum::vum_alloc()) Vum::Allocator(&top, 4u << 20, 0);
    Vum::Object_pool::get().list_head().link_after(alloc);
  }
  void TearDown() override
  {
    delete alloc;
    EXPECT_EQ(top.reserved(), 0u);
    EXPECT_EQ(top.committed(), 0u);
    Vum_test::TearDown();
  }

  static qb_msg_tag_t call(Vum::Server_object *o, int proto, std::vector<qb_umword_t> w, unsigned rights = 3,
                           std::vector<qb_umword_t> item = {})
  {
    qb_utcb_t *u = qb_utcb();
    std::memset(u->mr, 0, sizeof(u->mr));
    std::copy(w.begin(), w.end(), u->mr);
    std::copy(item.begin(), item.end(), u->mr + w.size());
    return Vum::Object_pool::get().handle(qb_msg_tag(proto, unsigned(w.size()), unsigned(item.size() / 2), 0),
                                          qb_umword_t(uintptr_t(o)) | rights, u);
  }
  static int label(qb_msg_tag_t t) { return qb_msg_tag_label(t); }
  char *at(Dataspace *d, qb_umword_t offs, unsigned rights)
  {
    char *p;
    qb_umword_t l;
    EXPECT_EQ(d->copy_address(offs, rights, &p, &l), 0);
    return p;
  }
};
}

TEST(Vum_dataspace, FlexpageChoice)
{
  // Fake addresses: the choice touches no memory.
  Vum::Dataspace_static d(0x80400000, 4u << 20, Dataspace::R | Dataspace::W, 12);
  struct Case { qb_umword_t offs; qb_addr_t spot, lo, hi; unsigned order; qb_umword_t base; };
  Case const cases[] = {
    { 0, 0x10400000, 0, ~0u, 22, 0x80400000 },
    { 0, 0x10401000, 0, ~0u, 12, 0x80400000 },
    { 0x1000, ~0u, 0, ~0u, 12, 0x80401000 },
    { 0x5000, 0x10405000, 0, ~0u, 22, 0x80400000 },
    { 0, 0x10400000, 0x10400000, 0x107fffff, 22, 0x80400000 },
    { 0, 0x10400000, 0x10400000, 0x1047ffff, 19, 0x80400000 },
    { 0x3ff000, 0x107ff000, 0, ~0u, 22, 0x80400000 },
  };
  for (Case const &c : cases)
    {
      Dataspace::Address a = d.address(c.offs, 7, c.spot, c.lo, c.hi);
      ASSERT_FALSE(a.failed());
      EXPECT_EQ(qb_fpage_order(qb_fpage_from_raw(a.fpage)), c.order) << std::hex << c.spot;
      EXPECT_EQ(a.fpage & ~0xfffu, c.base) << std::hex << c.spot;
      EXPECT_EQ(qb_fpage_rights(qb_fpage_from_raw(a.fpage)), 6u) << "no execute on this dataspace";
      EXPECT_EQ(qb_umword_t(a.offs), 0x80400000u + c.offs - c.base);
    }
  EXPECT_TRUE(d.address(4u << 20, 7, 0, 0, ~0u).failed());
}

TEST_F(Ds, MapRightsAndErrors)
{
  Vum::Dataspace_static ro(arena(), 0x2000, Dataspace::R | Dataspace::X, 12);
  Vum::Dataspace_static rw(arena(), 0x2000, Dataspace::R | Dataspace::W | 0x20, 12);
  auto map = [&](Dataspace *d, qb_umword_t offs, qb_umword_t flags, unsigned rights) {
    return call(d, TAVO_PROTO_DATASPACE, { 0, 0, offs, 0, 0x10000000, 0, flags }, rights);
  };
  struct Case { Dataspace *d; qb_umword_t offs, flags; unsigned rights; int label; unsigned fp_rights; };
  Case const cases[] = {
    { &rw, 0, 2, 3, 0, 6 },
    { &rw, 0, 2, 2, -1, 0 },     // write through a read-only capability
    { &rw, 0, 0, 2, 0, 4 },
    { &ro, 0, 2, 3, -1, 0 },     // write on a read-only dataspace
    { &ro, 0, 1, 2, 0, 5 },
    { &rw, 0, 1, 3, -1, 0 },     // execute where it is not allowed
  };
  for (Case const &c : cases)
    {
      qb_msg_tag_t t = map(c.d, c.offs, c.flags, c.rights);
      EXPECT_EQ(label(t), c.label);
      if (c.label == 0)
        {
          EXPECT_EQ(qb_msg_tag_items(t), 1u);
          EXPECT_EQ(qb_fpage_rights(qb_fpage_from_raw(qb_utcb()->mr[1])), c.fp_rights);
        }
    }
  map(&rw, 0, 0x10, 3);
  EXPECT_EQ(qb_utcb()->mr[0], 0x10000000u | 0x10 | 8) << "the larger caching mode: uncached";

  EXPECT_EQ(label(map(&rw, 0x2000, 0, 3)), -34);
  EXPECT_EQ(label(map(&rw, 0x7000, 0, 3)), -34);
  EXPECT_EQ(Vum_output::err, "VUM: ds access out of bounds: offset=2000 size=2000\n")
      << "one line per dataspace";

  EXPECT_EQ(label(call(&rw, TAVO_PROTO_DATASPACE, { 2 }, 2)), 0);
  EXPECT_EQ(qb_utcb()->mr[2], unsigned(Dataspace::R | 0x20)) << "info without the write right";
  EXPECT_EQ(label(call(&rw, TAVO_PROTO_DATASPACE, { 1, 0, 0, 0, 0x10, 0 }, 2)), -13);
  EXPECT_EQ(label(call(&ro, TAVO_PROTO_DATASPACE, { 1, 0, 0, 0, 0x10, 0 }, 3)), -13);
  EXPECT_EQ(label(call(&rw, TAVO_PROTO_DATASPACE, { 4, 0, 0, 0, 0x10, 0 }, 3)), 0);
  EXPECT_EQ(label(call(&rw, TAVO_PROTO_DATASPACE, { 0, 0, 0 }, 3)), -1001);
  EXPECT_EQ(label(call(&rw, TAVO_PROTO_DATASPACE, {}, 3)), -1001);
  EXPECT_EQ(label(call(&rw, TAVO_PROTO_DATASPACE, { 9 }, 3)), -38);
  EXPECT_EQ(label(call(&rw, TAVO_PROTO_NAMESPACE, { 0 }, 3)), -39);
  EXPECT_EQ(label(call(&rw, TAVO_PROTO_DATASPACE, { 3, 0, 0, 0, 0, 0, 4, 0 }, 3, { 0x38, 0 })), -22)
      << "copy_in from a capability the root task does not serve";
}

TEST_F(Ds, PageWiseFirstTouchAndCopyOnWrite)
{
  Vum::Quota *q = alloc->quota();
  Dataspace *a = alloc->create_dataspace(0x10000, 0, 0, 0, ~0u);
  Dataspace *b = alloc->create_dataspace(0x10000, 0, 0, 0, ~0u);
  size_t const base = q->reserved();
  char *p = at(a, 0x5000, 4);
  EXPECT_EQ(q->reserved(), base + 4096) << "first touch charges one page";
  EXPECT_EQ(std::string(p, 4), std::string(4, '\0'));
  at(a, 0x5000, 4);
  EXPECT_EQ(q->reserved(), base + 4096);
  std::memcpy(at(a, 0x5000, 6), "page", 4);

  // Share a's page 5 into b, then write b: b gets its own copy.
  EXPECT_EQ(a->copy_in(0, a, 0, 0x10000), 0) << "a copy onto itself changes nothing";
  EXPECT_EQ(std::string(at(a, 0x5000, 4), 4), "page");
  EXPECT_EQ(b->copy_in(0x5000, a, 0x5000, 0x1000), 0);
  char *shared = at(b, 0x5000, 4);
  EXPECT_EQ(shared, at(a, 0x5000, 4)) << "whole pages are shared, not copied";
  EXPECT_EQ(Vum::Pages::ref_count(qb_addr_t(uintptr_t(shared))), 2u);
  char *own = at(b, 0x5000, 6);
  EXPECT_NE(own, shared);
  EXPECT_EQ(std::string(own, 4), "page");
  EXPECT_EQ(Vum::Pages::ref_count(qb_addr_t(uintptr_t(shared))), 1u);
  EXPECT_EQ(at(a, 0x5000, 6), shared) << "the last holder writes in place";

  EXPECT_EQ(b->allocate(0x10000, 1, 7), -34);
  EXPECT_EQ(b->allocate(0, 0x3000, 7), 0);
  size_t const before_clear = q->reserved();
  EXPECT_EQ(b->clear(0, 0x2000), 0);
  EXPECT_EQ(q->reserved(), before_clear - 0x2000) << "whole pages go back at once";
  EXPECT_EQ(b->clear(0x10000, 1), -34);
  delete a;
  delete b;
  EXPECT_EQ(q->reserved(), 0u);
}

TEST_F(Ds, VariantsAndMissingTables)
{
  struct Case { qb_umword_t size; char const *type; };
  Case const cases[] = { { 4096, "Vum::Mem_one_page" }, { 4097, "Vum::Mem_small" },
                         { 4u << 20, "Vum::Mem_small" }, { (4u << 20) + 1, "Vum::Mem_big" } };
  for (Case const &c : cases)
    {
      Dataspace *d = alloc->create_dataspace(c.size, 0, 0, 0, ~0u);
      EXPECT_STREQ(d->type_name(), c.type);
      delete d;
    }
  auto *big = static_cast<Vum::Dataspace_noncont *>(alloc->create_dataspace(8u << 20, 0, 0, 0, ~0u));
  auto *src = static_cast<Vum::Dataspace_noncont *>(alloc->create_dataspace(0x2000, 0, 0, 0, ~0u));
  std::memcpy(at(src, 0, 6), "src", 4);
  // Sharing into a part of the big dataspace without a second-level table yet.
  EXPECT_EQ(big->copy_in(0x400000 + 0x1000, src, 0x1000, 0x1000), 0);
  EXPECT_FALSE(big->page(0x800000 - 0x1000).valid()) << "the shared empty entry stays empty";
  EXPECT_FALSE(big->page(0).valid());
  delete big;
  delete src;
}

TEST_F(Ds, FactoryCreateTable)
{
  using A = Vum::Allocator;
  auto create = [&](std::vector<qb_umword_t> w, unsigned rights = 3) {
    return label(call(alloc, QB_PROTO_FACTORY, w, rights));
  };
  qb_umword_t const i4 = 0x40001, s4 = 0x40081;
  struct Case { char const *what; std::vector<qb_umword_t> w; unsigned rights; int label; };
  Case const cases[] = {
    { "size 0", { 0x4000, s4, 0 }, 3, -34 },
    { "no size", { 0x4000 }, 3, -22 },
    { "alignment 31", { 0x4000, s4, 0x1000, i4, 1, i4, 31 }, 3, -22 },
    { "a fifth argument", { 0x4000, s4, 0x1000, i4, 0, i4, 0, i4, 0, i4, 0 }, 3, -22 },
    { "negative page-wise", { 0x4000, s4, qb_umword_t(-4096) }, 3, -34 },
    { "unsupported protocol", { 0x4004 }, 3, -19 },
    { "no S right", { 0x4001 }, 1, -1 },
    { "child allocator of limit 0", { qb_umword_t(-15), i4, 0 }, 3, -22 },
    { "child allocator too large", { qb_umword_t(-15), i4, 5u << 20 }, 3, -12 },
    { "scheduler proxy without a limit", { qb_umword_t(-14), i4, 10, i4, 1 }, 3, -19 },
    { "log tag of length 0", { qb_umword_t(-13), 0x2 }, 3, -22 },
    { "argument past the end", { 0x4000, 0x80081 }, 3, -1001 },
  };
  for (Case const &c : cases)
    EXPECT_EQ(create(c.w, c.rights), c.label) << c.what;
  EXPECT_EQ(alloc->next_object(), nullptr) << "nothing was made";

  EXPECT_EQ(create({ 0x4000, s4, 0x1000, i4, 1, i4, 16 }), 0);
  auto *d = static_cast<Dataspace *>(alloc->next_object());
  EXPECT_EQ(d->page_shift(), 16u);
  EXPECT_EQ(qb_utcb()->mr[1] & 0x3f, 0x3fu);
  EXPECT_EQ(create({ 0x4000, s4, 0x1000, i4, 5, i4, 0 }), 0);
  EXPECT_EQ(static_cast<Dataspace *>(alloc->next_object())->page_shift(), 21u);
  // The gate's count drops once a client holds the capability.
  auto drops = Fake_kernel::calls_to(qb_utcb()->mr[1]);
  ASSERT_FALSE(drops.empty());
  EXPECT_EQ(drops.back().proto(), QB_PROTO_KOBJECT);

  EXPECT_EQ(label(call(alloc, TAVO_PROTO_MEM_ALLOC, { 1 })), -38);
  EXPECT_EQ(label(call(alloc, TAVO_PROTO_MEM_ALLOC, { 0 })), 0);
  EXPECT_EQ(qb_utcb()->mr[0], 4u << 20);

  Vum::Allocator &root = *new (Vum::vum_alloc()) Vum::Allocator(&top, ~size_t(0) >> 8, 300000);
  Vum::Object_pool::get().list_head().link_after(&root);
  EXPECT_EQ(label(call(&root, QB_PROTO_FACTORY, { qb_umword_t(-14), i4, 300001, i4, 1 })), -34);
  EXPECT_EQ(label(call(&root, QB_PROTO_FACTORY, { qb_umword_t(-14), i4, 300000, i4, 300000 })), -22);
  EXPECT_EQ(label(call(&root, QB_PROTO_FACTORY, { qb_umword_t(-14), i4, 300000, i4, 1, 0x2 })), -22)
      << "a CPU word that is no integer";
  delete &root;
}

TEST_F(Ds, AChildAllocatorTakesEverythingWithIt)
{
  qb_uint64_t const free_before = Vum::Page_alloc::get().avail();
  size_t const parent_before = alloc->quota()->reserved();
  qb_umword_t const i4 = 0x40001, s4 = 0x40081;
  ASSERT_EQ(label(call(alloc, QB_PROTO_FACTORY, { qb_umword_t(-15), i4, 1u << 20 })), 0);
  auto *child = static_cast<Vum::Allocator *>(alloc->next_object());
  std::mt19937 rnd(3);
  for (int i = 0; i < 40; ++i)
    {
      qb_umword_t size = 0x1000 * (1 + rnd() % 16);
      int r = label(call(child, QB_PROTO_FACTORY, { 0x4000, s4, size, i4, rnd() % 2, i4, 0 }));
      if (r == 0)
        {
          auto *d = static_cast<Dataspace *>(child->next_object());
          call(d, TAVO_PROTO_DATASPACE, { 4, 0, 0, 0, d->size(), 0 });
        }
      if (i % 7 == 0)
        call(child, QB_PROTO_FACTORY, { 0x4001 });
    }
  EXPECT_GT(child->quota()->reserved(), 0u);
  EXPECT_EQ(alloc->quota()->committed(), alloc->quota()->reserved() - (1u << 20) + child->quota()->committed());
  try
    {
      delete child;
    }
  catch (Vum_assert const &a)
    {
      FAIL() << a.text;
    }
  EXPECT_EQ(alloc->quota()->reserved(), parent_before);
  EXPECT_EQ(alloc->next_object(), nullptr);
  EXPECT_EQ(Vum::Page_alloc::get().avail(), free_before);
}

TEST_F(Ds, AsMuchAsPossible)
{
  Vum::Quota *q = alloc->quota();
  size_t const room = q->limit() - q->reserved() - 4096;     // the object's heap page
  Dataspace *d = alloc->create_dataspace(-0x100000, 1, 0, 0, ~0u);
  EXPECT_EQ(d->size(), (room - 0x100000) & ~0xfffu) << "the quota's room less what is to be left";
  EXPECT_EQ(q->limit() - q->reserved(), 0x100000u);
  delete d;
  EXPECT_THROW(alloc->create_dataspace(-qb_int32_t(q->limit()), 1, 0, 0, ~0u), Vum::Out_of_memory);

  // Under the root allocator's limit ~0 the page allocator's free memory bounds it.
  qb_uint64_t const free = Vum::Page_alloc::get().avail();
  Vum::Allocator *root = new (Vum::vum_alloc()) Vum::Allocator(nullptr, ~size_t(0), 300000);
  Vum::Object_pool::get().list_head().link_after(root);
  Dataspace *e = root->create_dataspace(-0x200000, 1, 0, 0, ~0u);
  EXPECT_LE(e->size(), free - 0x200000);
  EXPECT_GE(Vum::Page_alloc::get().avail(), 0x200000u - 0x2000) << "the rest is left";
  delete e;
  delete root;
}
