// The root task's region map: page faults answered from attached dataspaces with
// the region's rights, refused outside them, attaches checked against the
// dataspace's rights and the capability's, the info page's reserved ranges closed.
#include <cstring>
#include <vector>
#include "alloc.h"
#include "dataspace.h"
#include "fake_kernel.h"
#include "object_pool.h"
#include "qb/kip.h"
#include "qb/protocols.h"
#include "region_map.h"
#include "vum_fixture.h"

namespace {

struct Rm : Vum_test
{
  Vum::Quota top{ nullptr, 64u << 20 };
  Vum::Allocator *alloc = nullptr;
  Vum::Region_map *rm = nullptr;
  Vum::Dataspace *ds = nullptr;

  void SetUp() override
  {
    Vum_test::SetUp();
    alloc = new (Vum::vum_alloc()) Vum::Allocator(&top, 4u << 20, 0);
    Vum::Object_pool::get().list_head().link_after(alloc);
    rm = new (alloc->heap()) Vum::Region_map(nullptr);
    alloc->link_after(rm);
    ds = alloc->create_dataspace(0x4000, 0, 0, 0, ~0u);
    alloc->link_after(ds);
  }
  void TearDown() override
  {
    delete rm;
    delete ds;
    delete alloc;
    EXPECT_EQ(top.reserved(), 0u);
    EXPECT_EQ(top.committed(), 0u);
    Vum_test::TearDown();
  }

  static qb_msg_tag_t call(Vum::Server_object *o, int proto, std::vector<qb_umword_t> w,
                           unsigned rights = 3, std::vector<qb_umword_t> item = {})
  {
    qb_utcb_t *u = qb_utcb();
    std::memset(u->mr, 0, sizeof(u->mr));
    std::copy(w.begin(), w.end(), u->mr);
    std::copy(item.begin(), item.end(), u->mr + w.size());
    return Vum::Object_pool::get().handle(qb_msg_tag(proto, unsigned(w.size()), unsigned(item.size() / 2), 0),
                                          qb_umword_t(uintptr_t(o)) | rights, u);
  }
  // Attach of the dataspace (item rights: the sender's rights on it) without a name.
  int attach(qb_addr_t start, qb_umword_t size, qb_umword_t flags, unsigned rm_rights = 3,
             unsigned ds_rights = 1, Vum::Server_object *obj = nullptr)
  {
    std::vector<qb_umword_t> item;
    if (!(flags & 0x800))
      item = { 0x3c, qb_umword_t(uintptr_t(obj ? obj : ds)) | ds_rights };
    return qb_msg_tag_label(call(rm, TAVO_PROTO_RM, { 0, start, size, flags, 0, 0, 0, 0x9000, 1, 0, 0, 0 },
                                 rm_rights, item));
  }
  int fault(qb_umword_t addr, qb_umword_t *item = nullptr)
  {
    qb_msg_tag_t t = call(rm, QB_PROTO_PAGE_FAULT, { addr, 0x10000 });
    if (item)
      std::memcpy(item, qb_utcb()->mr, 8);
    return qb_msg_tag_label(t);
  }
};

TEST_F(Rm, FaultsAreAnsweredWithTheRightsOfTheRegion)
{
  ASSERT_EQ(attach(0x100000, 0x4000, 6), 0);
  ASSERT_EQ(attach(0x200000, 0x1000, 4), 0);
  qb_umword_t item[2];
  ASSERT_EQ(fault(0x101230, item), 0);
  EXPECT_EQ(item[0] & ~0xfffu, 0x101000u);
  EXPECT_EQ(item[0] & 0x8, 0x8u);
  EXPECT_EQ(item[1] & QB_FPAGE_RIGHTS_MASK & 2, 0u);      // a read maps without the write right
  ASSERT_EQ(fault(0x101230 | 2, item), 0);
  EXPECT_EQ(item[1] & 2, 2u);

  EXPECT_EQ(fault(0x200000 | 2), -13);                    // read-only region
  EXPECT_EQ(fault(0x200000 | 4), -13);                    // not executable
  EXPECT_EQ(fault(0x300000), -12);                        // no region
  ASSERT_EQ(attach(0x400000, 0x1000, 0x800), 0);
  EXPECT_EQ(fault(0x400000), -12);                        // reserved: nothing behind it
  EXPECT_EQ(qb_msg_tag_label(call(rm, QB_PROTO_IO_PAGE_FAULT, { 0x1000 | (3 << 6), 0 })), -12);
  EXPECT_EQ(qb_msg_tag_label(call(rm, QB_PROTO_PAGE_FAULT, { 0x101000 })), -1001);
}

TEST_F(Rm, AttachesNeedTheRightsTheyAskFor)
{
  EXPECT_EQ(attach(0x100000, 0x1000, 6, 3, 0), -1);       // rw on a dataspace held read-only
  EXPECT_EQ(attach(0x100000, 0x1000, 4, 3, 0), 0);
  EXPECT_EQ(attach(0x110000, 0x1000, 6, 2), -13);         // map capability without the write right
  EXPECT_EQ(attach(0x110000, 0x1000, 4, 3, 1, alloc), -2);   // not a dataspace
  EXPECT_EQ(attach(0x100000, 0x1000, 4), -99);            // overlap
  EXPECT_EQ(attach(0, 0x1000, 4), -99);                   // the page at 0 is an area
  EXPECT_EQ(attach(0x120000, 0x1000, 0x40406), -22);      // pager flag

  // A dataspace that dies leaves its range, and faults there are refused.
  delete ds;
  ds = nullptr;
  EXPECT_EQ(fault(0x100000), -12);
}

TEST_F(Rm, ReservedRangesOfTheInfoPageAreClosed)
{
  static Qb::Kip kip;
  std::memset(&kip, 0, sizeof(kip));
  kip.mem_descs[0] = Qb::Mem_desc::make(0xaf000000, 0xaf0fffff, Qb::Mem_desc::Reserved, true);
  kip.mem_descs[1] = Qb::Mem_desc::make(0x90000000, 0x900fffff, Qb::Mem_desc::Reserved, false);
  Vum::Region_map *m = new (alloc->heap()) Vum::Region_map(&kip);
  std::swap(m, rm);
  EXPECT_EQ(attach(0xaf000000, 0x1000, 4), -99);
  EXPECT_EQ(attach(0xaf000000, 0x1000, 0x40004), -99);    // not even inside the area
  EXPECT_EQ(attach(0x90000000, 0x1000, 4), 0);            // not virtual: no area
  EXPECT_EQ(attach(0xaef00000, 0x200000, 0x20004), 0);    // the search goes past it
  EXPECT_EQ(qb_utcb()->mr[0], 0xaf100000u);
  std::swap(m, rm);
  delete m;
}

TEST_F(Rm, TheFactoryMakesRegionMaps)
{
  qb_msg_tag_t t = call(alloc, QB_PROTO_FACTORY, { TAVO_PROTO_RM });
  EXPECT_EQ(qb_msg_tag_label(t), 0);
  EXPECT_EQ(qb_msg_tag_items(t), 1u);
}

} // namespace
