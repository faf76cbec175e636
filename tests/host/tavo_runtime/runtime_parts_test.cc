// The runtime's heap, its receive buffers, its slot allocator and the protocol
// tables its objects answer by.
#include <gtest/gtest.h>
#include <cerrno>
#include <string>
#include <vector>
#include "fake_kernel.h"
#include "heap.h"
#include "itas_caps.h"
#include "itas_server.h"
#include "protocol_table.h"
#include "qb/err.h"

namespace {

struct Fake_backing : Itas::Heap_backing
{
  int created = 0;
  char const *fail_msg = nullptr;
  long fail_err = 0;
  bool create(qb_addr_t *at, char const **msg, long *err) override
  {
    ++created;
    if (fail_msg)
      {
        *msg = fail_msg;
        *err = fail_err;
        return false;
      }
    *at = Itas::Heap_addr;
    return true;
  }
};

qb_addr_t addr(void *p) { return qb_addr_t(reinterpret_cast<uintptr_t>(p)); }

TEST(Heap, CreatedOnceThenHandedOutUpwards)
{
  Itas::Heap h;
  Fake_backing b;
  EXPECT_EQ(Itas::Heap_addr, addr(h.more(0, b)));
  EXPECT_EQ(Itas::Heap_addr, addr(h.more(0x100, b)));
  EXPECT_EQ(Itas::Heap_addr + 0x100, addr(h.more(0x1000, b)));
  EXPECT_EQ(1, b.created);
  // Moving back never goes below the start.
  EXPECT_EQ(Itas::Heap_addr + 0x1100, addr(h.more(-0x100000, b)));
  EXPECT_EQ(Itas::Heap_addr, addr(h.more(0, b)));
}

TEST(Heap, ExhaustedAfterHeapMax)
{
  Itas::Heap h;
  Fake_backing b;
  ASSERT_NE(nullptr, h.more(Itas::Heap_max - 8, b));
  errno = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, h.more(16, b));
  EXPECT_EQ("tavo_itas: ERROR: more-mem(16): Cannot provide more memory. Heap_max exhausted.\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_NE(nullptr, h.more(8, b));       // what is left still comes
}

TEST(Heap, FailedCreationReportsAndTriesAgainLater)
{
  Itas::Heap h;
  Fake_backing b;
  b.fail_msg = "Failed to attach memory";
  b.fail_err = -12;
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, h.more(64, b));
  std::string const out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.find("tavo_itas: ERROR: more-mem(64): Failed to attach memory: "));
  EXPECT_NE(std::string::npos, out.find(" (-12).\n"));
  b.fail_msg = "Failed to allocate cap";
  b.fail_err = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, h.more(64, b));
  EXPECT_EQ("tavo_itas: ERROR: more-mem(64): Failed to allocate cap.\n", testing::internal::GetCapturedStdout());
  b.fail_msg = nullptr;
  EXPECT_EQ(Itas::Heap_addr, addr(h.more(64, b)));
}

struct List_caps : Qb::Cap_alloc_iface
{
  std::vector<qb_cap_sel_t> free_slots{ 0x40000, 0x41000, 0x42000, 0x43000 };
  qb_cap_sel_t alloc() override
  {
    if (free_slots.empty())
      return QB_INVALID_CAP;
    qb_cap_sel_t const c = free_slots.front();
    free_slots.erase(free_slots.begin());
    return c;
  }
  void free(qb_cap_sel_t) override {}
};

struct Wants : Qb::Epiface
{
  unsigned char caps;
  explicit Wants(unsigned char c) : caps(c) {}
  qb_msg_tag_t dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) override { return qb_msg_tag(0, 0, 0, 0); }
  Qb::Type_info::Demand_t get_buffer_demand() const override { return { caps, 0, 0, 0 }; }
};

TEST(Itas_br_manager, TwoReceiveSlotsAndNoMore)
{
  Fake_kernel::reset();
  List_caps caps;
  Itas::Itas_br_manager br(&caps);
  EXPECT_EQ(2u, caps.free_slots.size());
  qb_utcb_t *u = qb_utcb();
  u->br[2] = 0x777;
  br.setup_wait(u);
  EXPECT_EQ(0u, u->buf_desc);
  EXPECT_EQ(0x40000u | 0xe, u->br[0]);
  EXPECT_EQ(0x41000u | 0xe, u->br[1]);
  EXPECT_EQ(0u, u->br[2]);
  EXPECT_EQ(0x41000u, br.get_rcv_cap(1));
  EXPECT_EQ(QB_INVALID_CAP, br.get_rcv_cap(2));

  Itas::Server srv(&br, 0x3000, 0x2000, &caps);
  Wants two(2), three(3);
  EXPECT_FALSE(qb_cap_is_invalid(srv.registry()->register_obj(&two)));
  EXPECT_EQ(qb_cap_sel_t(-QB_EINVAL), srv.registry()->register_obj(&three));
  EXPECT_EQ(nullptr, srv.registry()->object_of(qb_umword_t(reinterpret_cast<uintptr_t>(&three))));
}

TEST(Bitmap_cap_alloc, ReleaseFreesAndForeignSlotsAreLeftAlone)
{
  Fake_kernel::reset();
  Itas::Bitmap_cap_alloc a(0x400);
  qb_cap_sel_t const s = a.alloc();
  EXPECT_EQ(qb_cap_sel(0x400), s);
  a.take(s);
  EXPECT_TRUE(a.release(s));               // no counts: the first release frees
  EXPECT_EQ(s, a.alloc());                 // the freed slot comes again first
  EXPECT_FALSE(a.release(qb_cap_sel(0x10)));
  a.free(qb_cap_sel(0x2000), Tavo::Task_cap);
  EXPECT_TRUE(Fake_kernel::calls.empty()); // nothing unmapped for a slot not ours
  a.free(s, Tavo::Task_cap);
  EXPECT_EQ(1u, Fake_kernel::calls.size());
}

struct Obj : Itas::Served_object<Obj>
{
  Obj() : Served_object<Obj>(&type) { protocols().set(0x400a, &Obj::first); }
  qb_msg_tag_t first(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) { return qb_msg_tag(1, 0, 0, 0); }
  qb_msg_tag_t second(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) { return qb_msg_tag(2, 0, 0, 0); }
  static Qb::Type_info const type;
};
Qb::Type_info const Obj::type{ 0x400a, 0, nullptr, "N4Tavo4ItasE" };

TEST(Protocol_table, HandlersByProtocolAndTheirReplacement)
{
  Obj o;
  qb_utcb_t *u = qb_utcb();
  auto label = [&](long proto) { return qb_msg_tag_label(o.dispatch(qb_msg_tag(int(proto), 1, 0, 0), 0, u)); };
  EXPECT_EQ(1, label(0x400a));
  EXPECT_EQ(-QB_EBADPROTO, label(-2));
  ASSERT_TRUE(o.protocols().set(-2, &Obj::second));
  ASSERT_TRUE(o.protocols().set(0x400a, &Obj::second));   // a later part takes over
  EXPECT_EQ(2, label(-2));
  EXPECT_EQ(2, label(0x400a));
  u->mr[0] = 2;                                           // meta: supports 0x400a?
  u->mr[1] = 0x400a;
  EXPECT_EQ(1, qb_msg_tag_label(o.dispatch(qb_msg_tag(QB_PROTO_META, 2, 0, 0), 0, u)));
  for (long p = 1; p < long(Itas::Protocol_table<Obj>::Max) - 1; ++p)
    EXPECT_TRUE(o.protocols().set(p, &Obj::first));
  EXPECT_FALSE(o.protocols().set(100, &Obj::first));     // full
}

} // namespace
