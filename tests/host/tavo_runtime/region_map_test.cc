// The task's region map as its clients and faulting threads see it: attaches and the
// requests it refuses, find, faults answered from a dataspace with the largest
// fitting window or forwarded to the parent, and the copy of the parent's map.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "fake_kernel.h"
#include "qb/err.h"
#include "qb/exc_regs.h"
#include "qb/protocols.h"
#include "sys/dbg.h"
#include "region_map.h"
#include "rm_logic.h"

namespace {

using Itas::Region_tree;

enum : qb_umword_t { Ds = 0x20000, Parent = 0x10000, W = QB_CAP_RIGHT_W };

class Rm_test : public ::testing::Test
{
public:
  void SetUp() override
  {
    Fake_kernel::reset();
    ASSERT_TRUE(rm.close_window());
  }

  qb_umword_t label(qb_umword_t rights = W) const { return qb_umword_t(reinterpret_cast<uintptr_t>(&rm)) | rights; }

  qb_msg_tag_t send(int proto, std::vector<qb_umword_t> const &w, unsigned items = 0, qb_umword_t rights = W)
  {
    qb_utcb_t *u = qb_utcb();
    for (unsigned i = 0; i < w.size(); ++i)
      u->mr[i] = w[i];
    return rm.dispatch(qb_msg_tag(proto, unsigned(w.size()) - 2 * items, items, 0), label(rights), u);
  }

  // An attach request with an empty name; item: the two words of the item as the
  // kernel delivers it (none when word 0 is 0).
  qb_msg_tag_t attach(qb_addr_t start, qb_umword_t size, qb_umword_t flags, qb_umword_t item0 = 0x3e,
                      qb_umword_t rights = W)
  {
    std::vector<qb_umword_t> w = { 0, start, size, flags, 0, 0, 12, 0, 1, 0, 0, 0 };
    if (item0)
      {
        w.push_back(item0);
        w.push_back(Ds | 0x37);
      }
    return send(TAVO_PROTO_RM, w, item0 ? 1 : 0, rights);
  }

  static long result(qb_msg_tag_t t) { return qb_msg_tag_label(t); }

  Itas::Region_map rm{ 0, Itas::User_max };
};

TEST_F(Rm_test, AttachTakesTheTasksOwnSelector)
{
  qb_msg_tag_t t = attach(0x10000, 0x2000, 0x6);
  ASSERT_EQ(0, result(t));
  EXPECT_EQ(0x10000u, qb_utcb()->mr[0]);
  auto const *n = rm.rm_map().find_region(0x11000);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(Ds, n->handler.ds);
  EXPECT_EQ(0x6u, n->handler.flags);
}

TEST_F(Rm_test, RefusedRequests)
{
  struct Case
  {
    char const *what;
    std::function<qb_msg_tag_t(Rm_test &)> req;
    long err;
  } const cases[] = {
    { "a mapped item, not a selector of the task", [](Rm_test &t) { return t.attach(0x10000, 0x1000, 6, 0x38); },
      -QB_ENOENT },
    { "the pager flag", [](Rm_test &t) { return t.attach(0x10000, 0x1000, 0x406); }, -QB_EINVAL },
    { "a reserved region", [](Rm_test &t) { return t.attach(0x10000, 0x1000, 0x800, 0); }, -QB_EADDRNOTAVAIL },
    { "a fixed attach in the window", [](Rm_test &t) { return t.attach(0xb0000000, 0x1000, 6); }, -QB_EINVAL },
    { "one reaching into it", [](Rm_test &t) { return t.attach(0xafff0000, 0x20000, 6); }, -QB_EINVAL },
    { "an In_area attach into it", [](Rm_test &t) { return t.attach(0xb0400000, 0x1000, 0x40006); },
      -QB_EADDRNOTAVAIL },
    { "a detach there", [](Rm_test &t) { return t.send(TAVO_PROTO_RM, { 1, 0xb0000000, 0x1000, 0 }); },
      -QB_EINVAL },
    { "an area there", [](Rm_test &t) { return t.send(TAVO_PROTO_RM, { 3, 0xb0800000, 0x1000, 0, 0 }); },
      -QB_EINVAL },
    { "freeing the window", [](Rm_test &t) { return t.send(TAVO_PROTO_RM, { 4, 0xb0000000 }); }, -QB_EINVAL },
    { "size 0", [](Rm_test &t) { return t.attach(0x10000, 0, 6); }, -QB_EINVAL },
    { "no write right", [](Rm_test &t) { return t.attach(0x10000, 0x1000, 6, 0x3e, 0); }, -QB_EACCESS },
    { "alignment 40", [](Rm_test &t) {
        return t.send(TAVO_PROTO_RM, { 0, 0x10000, 0x1000, 6, 0, 0, 40, 0, 1, 0, 0, 0, 0x3e, Ds }, 1); },
      -QB_EINVAL },
    { "a wrapping range", [](Rm_test &t) { return t.attach(0xfffff000, 0x2000, 6); }, -QB_EINVAL },
    { "another protocol", [](Rm_test &t) { return t.send(TAVO_PROTO_ITAS, { 0 }); }, -QB_EBADPROTO },
  };
  for (auto const &c : cases)
    EXPECT_EQ(c.err, result(c.req(*this))) << c.what;
  // Nothing of it stayed, and the map works after.
  EXPECT_EQ(nullptr, rm.rm_map().find_region(Tavo::Util::Region{ 0, Itas::User_max }));
  EXPECT_EQ(0, result(attach(0x10000, 0x1000, 6)));
}

TEST_F(Rm_test, SearchesPassTheWindowBy)
{
  ASSERT_EQ(0, result(attach(0xaffff000, 0x3000, 0x20006)));
  EXPECT_EQ(Itas::Window_end, qb_utcb()->mr[0]);
}

TEST_F(Rm_test, FindAnswersRegionsThenAreas)
{
  ASSERT_EQ(0, result(attach(0x10000, 0x2000, 6)));
  ASSERT_NE(Region_tree::Fail, rm.rm_map().reserve_area(0x40000, 0x10000, 0));
  qb_utcb_t *u = qb_utcb();
  ASSERT_EQ(0, result(send(TAVO_PROTO_RM, { 2, 0xf000, 0x2000 })));
  EXPECT_EQ(0x10000u, u->mr[0]);
  EXPECT_EQ(0x2000u, u->mr[1]);
  EXPECT_EQ(6u, u->mr[2]);
  EXPECT_EQ(Ds, u->mr[6]);
  ASSERT_EQ(0, result(send(TAVO_PROTO_RM, { 2, 0x48000, 1 })));
  EXPECT_EQ(0x40000u, u->mr[0]);
  EXPECT_EQ(0x40000u, u->mr[2]);
  EXPECT_EQ(-QB_ENOENT, result(send(TAVO_PROTO_RM, { 2, 0x30000, 0x1000 })));
}

// Dataspace map requests are answered with an item of the order asked for.
void answer_maps()
{
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if (c.proto() != TAVO_PROTO_DATASPACE)
      return qb_msg_tag(0, 0, 0, 0);
    u->mr[0] = QB_MAP_ITEM_MAP;
    u->mr[1] = u->br[1];
    return qb_msg_tag(0, 0, 1, 0);
  };
}

TEST_F(Rm_test, FaultsMapTheLargestFittingWindow)
{
  Itas::Region_handler h;
  h.ds = Ds;
  h.offset = 0x3000;
  h.flags = 6;
  ASSERT_NE(Region_tree::Fail, rm.rm_map().attach(0x10000, 0x10000, 6, h));
  answer_maps();
  qb_msg_tag_t t = send(QB_PROTO_PAGE_FAULT, { 0x10012 | 2, 0x8000 });
  ASSERT_EQ(0, result(t));
  // The page is in the task already: the thread is answered with an empty item.
  EXPECT_EQ(1u, qb_msg_tag_items(t));
  EXPECT_EQ(0u, qb_utcb()->mr[0]);
  auto maps = Fake_kernel::calls_to(Ds);
  ASSERT_EQ(1u, maps.size());
  EXPECT_EQ(0u, maps[0].mr[0]);
  EXPECT_EQ(0x3010u, maps[0].mr[2]);           // offset of the fault's hot spot
  EXPECT_EQ(0x10u, maps[0].mr[4]);             // the spot inside the 64 KiB window
  EXPECT_EQ(6u, maps[0].mr[6]);                // a write asks for the write right
  // A read asks for reading only.
  Fake_kernel::calls.clear();
  ASSERT_EQ(0, result(send(QB_PROTO_PAGE_FAULT, { 0x14000, 0x8000 })));
  EXPECT_EQ(4u, Fake_kernel::calls_to(Ds).at(0).mr[6]);
}

TEST_F(Rm_test, FaultsRefused)
{
  Itas::Region_handler h;
  h.ds = Ds;
  h.flags = 4;
  ASSERT_NE(Region_tree::Fail, rm.rm_map().attach(0x10000, 0x1000, 4, h));
  EXPECT_EQ(-QB_EACCESS, result(send(QB_PROTO_PAGE_FAULT, { 0x10000 | 2, 0 })));
  EXPECT_EQ(-QB_EACCESS, result(send(QB_PROTO_PAGE_FAULT, { 0x10000 | 4, 0 })));
  EXPECT_EQ(-QB_ENOMEM, result(send(QB_PROTO_PAGE_FAULT, { 0x20000, 0 })));
  EXPECT_EQ(-QB_EMSGTOOSHORT, result(send(QB_PROTO_PAGE_FAULT, { 0x10000 })));
  // A failing dataspace ends in -12 too.
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-QB_ERANGE, 0, 0, 0); };
  EXPECT_EQ(-QB_ENOMEM, result(send(QB_PROTO_PAGE_FAULT, { 0x10000, 0 })));
  EXPECT_EQ(-QB_ENOMEM, result(send(QB_PROTO_IO_PAGE_FAULT, { 0x3f8000 | (3 << 6), 0x1234 })));
  EXPECT_EQ(-QB_EMSGTOOSHORT, result(send(QB_PROTO_EXCEPTION, { 0, 0 })));
  EXPECT_EQ(-QB_ENOREPLY, result(send(QB_PROTO_EXCEPTION, std::vector<qb_umword_t>(22, 0))));
}

// With warnings on, an exception the map cannot answer is reported, the fault
// address carrying the write flag; the thread gets no reply.
TEST_F(Rm_test, UnhandledExceptionReportedWithWarnings)
{
  std::vector<qb_umword_t> exc(QB_EXC_REGS_WORDS, 0);
  exc[0] = 0x204fff;   // pfa
  exc[1] = 1u << 6;    // a write
  exc[18] = 0x10002c4; // pc
  unsigned long const level = qb_debug_level;
  qb_debug_level = Qb::Dbg::Warn;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-QB_ENOREPLY, result(send(QB_PROTO_EXCEPTION, exc)));
  std::string const out = testing::internal::GetCapturedStdout();
  qb_debug_level = level;
  EXPECT_NE(std::string::npos, out.find(": Unhandled exception: PC=0x10002c4 PFA=0x204ffa LdrFlgs=0x")) << out;
}

// A parent with two regions (one named) and one area.
void answer_parent()
{
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if ((c.sel & QB_CAP_MASK) != Parent)
      return qb_msg_tag(0, 0, 0, 0);
    if (c.proto() == QB_PROTO_PAGE_FAULT)
      {
        EXPECT_EQ(8u, u->br[0]);
        EXPECT_EQ(0xfd0u, u->br[1]);
        u->mr[0] = QB_MAP_ITEM_MAP;
        u->mr[1] = qb_fpage_mem(0xb0000000, 12, 7).raw;
        return qb_msg_tag(0, 0, 1, 0);
      }
    switch (c.mr.at(0))
      {
      case 5:
        if (c.mr.at(1) != 0)
          return qb_msg_tag(0, 0, 0, 0);
        u->mr[0] = 0xb0000000;
        u->mr[1] = 0xb0012fff;
        u->mr[2] = 0xb1000000;
        u->mr[3] = 0xb10fffff;
        return qb_msg_tag(2, 4, 0, 0);
      case 6:
        if (c.mr.at(1) != 0)
          return qb_msg_tag(0, 0, 0, 0);
        u->mr[0] = 0xc0000000;
        u->mr[1] = 0xc00fffff;
        return qb_msg_tag(1, 2, 0, 0);
      case 7:
        if (c.mr.at(1) != 0xb1000000)
          return qb_msg_tag(-QB_ENOENT, 0, 0, 0);
        u->mr[0] = 8;
        std::memcpy(&u->mr[1], "[stack]", 8);
        u->mr[3] = 0;
        u->mr[4] = 0;
        return qb_msg_tag(0, 5, 0, 0);
      }
    return qb_msg_tag(-QB_ENOSYS, 0, 0, 0);
  };
}

TEST_F(Rm_test, ParentsRegionsAreCopiedAndForwardTheirFaults)
{
  Itas::Region_map copy{ 0, Itas::User_max };
  answer_parent();
  ASSERT_TRUE(copy.insert_regions(Parent));
  ASSERT_TRUE(copy.close_window());
  auto const *image = copy.rm_map().find_region(0xb0001000);
  auto const *stack = copy.rm_map().find_region(0xb1000000);
  ASSERT_NE(nullptr, image);
  ASSERT_NE(nullptr, stack);
  EXPECT_EQ(0x407u, image->handler.flags);
  EXPECT_EQ(Parent, image->handler.ds);
  EXPECT_EQ(0u, image->name_len);
  EXPECT_EQ("[stack]", std::string(stack->name, stack->name_len));
  auto const *area = copy.rm_map().find_area(0xc0000000);
  ASSERT_NE(nullptr, area);
  EXPECT_EQ(unsigned(Region_tree::Reserved), area->handler.flags);

  Fake_kernel::calls.clear();
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0xb0001010 | 1;
  u->mr[1] = 0x8000;
  qb_msg_tag_t const t = copy.dispatch(qb_msg_tag(QB_PROTO_PAGE_FAULT, 2, 0, 0),
                                       qb_umword_t(reinterpret_cast<uintptr_t>(&copy)), u);
  EXPECT_EQ(0, qb_msg_tag_label(t));
  EXPECT_EQ(0u, u->mr[0]);
  auto const fw = Fake_kernel::calls_to(Parent);
  ASSERT_EQ(1u, fw.size());
  EXPECT_EQ(QB_PROTO_PAGE_FAULT, fw[0].proto());
  EXPECT_EQ((std::vector<qb_umword_t>{ 0xb0001010 | 1, 0xfffffffd }), fw[0].mr);
}

TEST_F(Rm_test, ParentBatchTooLargeFailsTheCopy)
{
  Itas::Region_map copy{ 0, Itas::User_max };
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *) {
    return c.mr.at(0) == 5 ? qb_msg_tag(32, 64, 0, 0) : qb_msg_tag(0, 0, 0, 0);
  };
  EXPECT_FALSE(copy.insert_regions(Parent));
}

} // namespace
