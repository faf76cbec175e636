// The object pool: slots from the bitmap, gates that the kernel refuses, weak
// references with their keep-alive capability, destruction and the deletion
// interrupt, and the loop's treatment of labels.
#include <set>
#include "cxx/bitmap_cap_alloc.h"
#include "errors.h"
#include "fake_kernel.h"
#include "heap.h"
#include "name_space.h"
#include "object_pool.h"
#include "vum_fixture.h"

using Vum::Object_pool;

namespace {
struct Probe : Vum::Server_object
{
  static int destroyed;
  ~Probe() override { ++destroyed; }
  qb_msg_tag_t dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) override { return qb_msg_tag(7, 0, 0, 0); }
  char const *type_name() const override { return "Probe"; }
};
int Probe::destroyed;

std::set<qb_cap_sel_t> dead;
bool refuse_gates;

qb_msg_tag_t kernel(Fake_kernel::Call const &c, qb_utcb_t *)
{
  if (c.proto() == QB_PROTO_TASK && c.mr.at(0) == 2)
    return qb_msg_tag(dead.count(c.mr.at(1) & QB_CAP_MASK) ? 0 : 1, 0, 0, 0);
  if (c.proto() == QB_PROTO_FACTORY && refuse_gates)
    return qb_msg_tag(-12, 0, 0, 0);
  return qb_msg_tag(0, 0, 0, 0);
}

struct Pool : Vum_test
{
  Vum::Q_alloc *heap;
  void SetUp() override
  {
    Vum_test::SetUp();
    dead.clear();
    refuse_gates = false;
    Probe::destroyed = 0;
    Fake_kernel::answer = kernel;
    heap = new Vum::Q_alloc(nullptr, 0);
  }
  void TearDown() override
  {
    EXPECT_EQ(heap->pages(), 0u);
    delete heap;
    Vum_test::TearDown();
  }
  static bool allocated(qb_cap_sel_t sel)
  { return Object_pool::get().cap_alloc().is_allocated(qb_cap_index(sel) - 0x101); }
};
}

TEST(Vum_cap_alloc, HintWrapsAndFreedSlotsComeBack)
{
  Fake_kernel::reset();
  Tavo::Util::Cap_alloc<4> a(0x101);
  qb_cap_sel_t s[4];
  for (auto &x : s)
    x = a.alloc();
  EXPECT_EQ(s[0], 0x101000u);
  EXPECT_EQ(s[3], 0x104000u);
  EXPECT_TRUE(qb_cap_is_invalid(a.alloc()));
  a.free(s[1]);
  EXPECT_EQ(a.alloc(), s[1]) << "a freed slot below the hint is found again";
  a.free(0x100000);   // the fixed receive slot is not the allocator's
  a.free(0x200000);
  EXPECT_TRUE(qb_cap_is_invalid(a.alloc()));
  a.free(s[2]);
  EXPECT_THROW(a.free(s[2]), Fake_kernel::Stopped) << "a double free stops the program";
  EXPECT_NE(Fake_kernel::log_text().find("Assertion \"_items.is_allocated(idx)\" failed."), std::string::npos);
}

TEST_F(Pool, ARefusedGateLeavesNoObject)
{
  Probe *p = new (*heap) Probe();
  refuse_gates = true;
  qb_cap_sel_t const next = Object_pool::get().cap_alloc().alloc();
  Object_pool::get().cap_alloc().free(next);
  EXPECT_THROW(Object_pool::get().register_object(p), Vum::Out_of_memory);
  EXPECT_FALSE(p->registered());
  EXPECT_FALSE(allocated(next)) << "the slot went back";
  delete p;
}

TEST_F(Pool, WeakReferencesKeepTheGateAlive)
{
  Probe *p = new (*heap) Probe();
  qb_cap_sel_t const gate = Object_pool::get().register_object(p);
  Fake_kernel::calls.clear();
  {
    cxx::Weak_ref<Probe> a, b;
    a.set(p);
    b.set(p);
    ASSERT_EQ(Fake_kernel::calls.size(), 1u) << "one keep-alive capability for both";
    auto const &map = Fake_kernel::calls[0];
    EXPECT_EQ(map.proto(), QB_PROTO_TASK);
    EXPECT_EQ(map.mr[2], gate | 0x3f);
    qb_cap_sel_t const keep = map.mr[1] & QB_CAP_MASK;
    EXPECT_TRUE(allocated(keep));
    a.reset();
    EXPECT_EQ(Fake_kernel::calls.size(), 1u);
    b.reset();
    EXPECT_FALSE(allocated(keep)) << "the last reference gives the keep-alive slot back";
    EXPECT_EQ(Fake_kernel::calls.back().mr[1], 0x80000002u);
    a.set(p);
  }
  cxx::Weak_ref<Probe> w;
  w.set(p);
  Fake_kernel::calls.clear();
  delete p;
  EXPECT_EQ(w.get(), nullptr) << "the object's end clears its references";
  EXPECT_FALSE(allocated(gate));
  bool deleted_gate = false, redirected = false;
  for (auto const &c : Fake_kernel::calls)
    {
      deleted_gate |= c.proto() == QB_PROTO_TASK && c.mr[1] == 0xc0000002u && (c.mr[2] & QB_CAP_MASK) == gate;
      redirected |= c.proto() == QB_PROTO_THREAD && c.mr[0] == 6
                    && c.mr[4] == qb_umword_t(uintptr_t(&Vum::null_handler));
    }
  EXPECT_TRUE(deleted_gate);
  EXPECT_TRUE(redirected) << "queued requests go to the null handler";
}

TEST_F(Pool, DeletionInterruptDestroysObjectsWithoutGate)
{
  Object_pool &pool = Object_pool::get();
  Probe *a = new (*heap) Probe(), *b = new (*heap) Probe(), *c = new (*heap) Probe();
  for (Probe *p : { a, b, c })
    pool.register_client_object(p, &pool.list_head());
  dead.insert(b->cap_sel());
  dead.insert(c->cap_sel());
  pool.deletion_irq();
  EXPECT_EQ(Probe::destroyed, 2);
  EXPECT_EQ(pool.list_head().next_object(), a);
  EXPECT_EQ(a->next_object(), nullptr);
  delete a;
}

TEST_F(Pool, LoopLabels)
{
  Object_pool &pool = Object_pool::get();
  Probe *p = new (*heap) Probe();
  pool.register_object(p);
  qb_utcb_t *u = qb_utcb();
  EXPECT_EQ(qb_msg_tag_label(pool.handle(qb_msg_tag(1, 0, 0, 0), qb_umword_t(uintptr_t(p)) | 1, u)), 7);
  EXPECT_EQ(qb_msg_tag_label(pool.handle(qb_msg_tag(1, 0, 0, 0), 3, u)), -2) << "rights bits only";
  EXPECT_EQ(qb_msg_tag_label(pool.handle(qb_msg_tag(QB_PROTO_EXCEPTION, 0, 0, 0), qb_umword_t(uintptr_t(p)), u)),
            -1000) << "an exception message gets no reply";
  EXPECT_EQ(qb_msg_tag_label(pool.handle(qb_msg_tag(0x4000, 1, 0, 0), qb_umword_t(uintptr_t(&Vum::null_handler)), u)),
            -39);
  delete p;
}
