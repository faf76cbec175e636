// The memory half of the virtual file system over a recording region map: anonymous
// memory from one shared dataspace or one of its own, the reference each region holds,
// reservations, refusals, munmap of an area and mremap.
#include <gtest/gtest.h>
#include <map>
#include "fake_servers.h"
#include "qb/protocols.h"
#include "vfs/file_kinds.h"

namespace {

using namespace Tavo::Vfs;

// A region map that places searched attaches one after another from 0x100000 and
// remembers which dataspace each region holds.
struct Mman_test : testing::Test
{
  Fake_servers srv;
  Vfs *vfs = nullptr;
  std::vector<Fake_kernel::Call> rm_ops, allocs;
  struct Region { qb_cap_sel_t ds; qb_umword_t size, flags; uint64_t offset; };
  std::map<qb_addr_t, Region> regions;
  std::vector<qb_addr_t> areas;
  qb_addr_t next = 0x100000;

  static std::string name_of(Fake_kernel::Call const &c)
  {
    return std::string(reinterpret_cast<char const *>(&c.mr.at(9)), c.mr.at(8) ? c.mr.at(8) - 1 : 0);
  }

  void SetUp() override
  {
    vfs = new Vfs(&srv.env, nullptr);
    Fake_kernel::answer = [this](Fake_kernel::Call const &c, qb_utcb_t *u) {
      if ((c.sel & QB_CAP_MASK) == Fake_servers::Mem)
        {
          allocs.push_back(c);
          return qb_msg_tag(0, 0, 0, 0);
        }
      if ((c.sel & QB_CAP_MASK) != Fake_servers::Rm)
        return qb_msg_tag(0, 0, 0, 0);
      rm_ops.push_back(c);
      switch (c.mr.at(0))
        {
        case 0:
          {
            qb_addr_t a = c.mr.at(1);
            if (c.mr.at(3) & 0x20000)
              {
                a = next;
                next += c.mr.at(2);
              }
            regions[a] = Region{ c.mr.at(7), c.mr.at(2), c.mr.at(3), offset_of(c) };
            u->mr[0] = a;
            return qb_msg_tag(0, 1, 0, 0);
          }
        case 1:
          {
            auto it = regions.find(c.mr.at(1));
            if (it == regions.end())
              return qb_msg_tag(-2, 0, 0, 0);
            u->mr[0] = c.mr.at(1);
            u->mr[1] = c.mr.at(2);
            u->mr[2] = it->second.ds;
            regions.erase(it);
            return qb_msg_tag(0, 3, 0, 0);
          }
        case 2:                          // find: the first region overlapping the range
          for (auto const &[at, r] : regions)
            if (at < c.mr.at(1) + c.mr.at(2) && at + r.size > c.mr.at(1))
              {
                u->mr[0] = at;
                u->mr[1] = r.size;
                u->mr[2] = r.flags;
                u->mr[3] = 0;
                u->mr[4] = qb_umword_t(r.offset);
                u->mr[5] = qb_umword_t(r.offset >> 32);
                u->mr[6] = r.ds;
                return qb_msg_tag(0, 7, 0, 0);
              }
          return qb_msg_tag(-2, 0, 0, 0);
        case 3:
          areas.push_back(c.mr.at(1));
          u->mr[0] = c.mr.at(3) & 0x20000 ? 0x800000 : c.mr.at(1);
          return qb_msg_tag(0, 1, 0, 0);
        case 6:
          if (areas.empty())
            return qb_msg_tag(0, 0, 0, 0);
          u->mr[0] = areas.back();
          u->mr[1] = areas.back() + 0x3000 - 1;
          return qb_msg_tag(1, 2, 0, 0);
        default:
          return qb_msg_tag(0, 0, 0, 0);
        }
    };
  }

  void TearDown() override { delete vfs; }

  void *map(size_t len, int prot = 3, int flags = 0x22, void *at = nullptr, int fd = -1)
  {
    void *start = nullptr;
    int const r = vfs->mmap2(at, len, prot, flags, fd, 0, &start);
    return r < 0 ? reinterpret_cast<void *>(intptr_t(r)) : start;
  }

  std::vector<Fake_kernel::Call> ops(qb_umword_t op) const
  {
    std::vector<Fake_kernel::Call> r;
    for (auto const &c : rm_ops)
      if (c.mr.at(0) == op)
        r.push_back(c);
    return r;
  }

  static uint64_t offset_of(Fake_kernel::Call const &attach) { return attach.mr.at(4) | uint64_t(attach.mr.at(5)) << 32; }
};

TEST_F(Mman_test, SmallAnonymousMappingsShareOneDataspace)
{
  void *a = map(1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a), 0x100000u);
  void *b = map(0x10000);
  void *c = map(0x10000);
  EXPECT_NE(b, c);
  auto const att = ops(0);
  ASSERT_EQ(att.size(), 3u);
  EXPECT_EQ(att[0].mr.at(2), 4096u);
  EXPECT_EQ(att[0].mr.at(1), 4096u);                  // searched from 4096 on
  EXPECT_EQ(att[0].mr.at(3), 0x20206u);
  EXPECT_EQ(name_of(att[0]), "[anon]");
  EXPECT_EQ(att[1].mr.at(7), att[2].mr.at(7));       // one dataspace
  EXPECT_EQ(offset_of(att[2]) - offset_of(att[1]), 0x10000u);
  ASSERT_EQ(allocs.size(), 1u);
  EXPECT_EQ(allocs[0].mr.at(2), 0x10000000u);
  // Made present at once: one allocate a mapping.
  int allocates = 0;
  for (auto const &call : Fake_kernel::calls)
    allocates += call.proto() == TAVO_PROTO_DATASPACE && call.mr.at(0) == 4;
  EXPECT_EQ(allocates, 3);
}

TEST_F(Mman_test, LargeMappingGetsADataspaceOfItsOwn)
{
  map(4096);
  map(40u << 20);
  ASSERT_EQ(allocs.size(), 2u);
  EXPECT_EQ(allocs[1].mr.at(2), 40u << 20);
  EXPECT_NE(ops(0)[0].mr.at(7), ops(0)[1].mr.at(7));
  EXPECT_EQ(offset_of(ops(0)[1]), 0u);
}

TEST_F(Mman_test, EachRegionHoldsOneReferenceOfItsDataspace)
{
  auto &caps = Tavo::Util::cap_alloc();
  void *a = map(4096);
  qb_cap_sel_t const ds = ops(0)[0].mr.at(7);
  unsigned const mapped = caps.count_of(ds);
  EXPECT_EQ(vfs->munmap(a, 4096), 0);
  EXPECT_EQ(caps.count_of(ds), mapped - 1);
  void *b = map(4096);
  EXPECT_EQ(ops(0)[1].mr.at(7), ds);
  EXPECT_EQ(caps.count_of(ds), mapped);
  EXPECT_EQ(vfs->munmap(b, 4096), 0);
  EXPECT_EQ(caps.count_of(ds), mapped - 1);      // the object's own stays
}

TEST_F(Mman_test, Refusals)
{
  struct Case { void *at; size_t len; int prot, flags, fd; intptr_t want; };
  Case const cases[] = {
    { reinterpret_cast<void *>(0x1001), 4096, 3, 0x32, -1, -22 },     // fixed, not page-aligned
    { reinterpret_cast<void *>(0xb0000000), 4096, 3, 0x32, -1, -22 }, // the runtime's window
    { reinterpret_cast<void *>(0xaffff000), 4096, 3, 0x32, -1, -22 },
    { nullptr, 4096, 1, 0x01, 60, -9 },
    { nullptr, 4096, 1, 0x01, 5, -9 },
    { nullptr, 4096, 1, 0x01, 0, -22 },                                // the console has no dataspace
    { nullptr, 0, 3, 0x22, -1, -22 },
  };
  vfs->add_fd(Ref<File>(new Console_stream(0x35000000)));
  for (Case const &c : cases)
    EXPECT_EQ(reinterpret_cast<intptr_t>(map(c.len, c.prot, c.flags, c.at, c.fd)), c.want) << c.at << " " << c.fd;
  EXPECT_TRUE(ops(0).empty());
  EXPECT_EQ(vfs->munmap(reinterpret_cast<void *>(0x100001), 4096), -22);
  EXPECT_EQ(vfs->munmap(reinterpret_cast<void *>(0xb0000000), 4096), -22);
}

TEST_F(Mman_test, ProtectionNoneOnlyReserves)
{
  void *r = map(65536, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r), 0x800000u);
  EXPECT_TRUE(ops(0).empty());
  ASSERT_EQ(ops(3).size(), 1u);
  EXPECT_EQ(ops(3)[0].mr.at(3), 0x20000u);
  // A munmap exactly over an area frees it before detaching.
  areas = { 0x800000 };
  EXPECT_EQ(vfs->munmap(reinterpret_cast<void *>(0x800000), 0x3000), 0);
  ASSERT_EQ(ops(4).size(), 1u);
  EXPECT_EQ(ops(4)[0].mr.at(1), 0x800000u);
}

TEST_F(Mman_test, FixedMappingReplacesWhatWasThere)
{
  void *a = map(4096);
  void *b = map(4096, 3, 0x32, a);
  EXPECT_EQ(b, a);
  auto const det = ops(1);
  ASSERT_EQ(det.size(), 1u);
  EXPECT_EQ(det[0].mr.at(1), reinterpret_cast<uintptr_t>(a));
  EXPECT_EQ(ops(0).back().mr.at(3) & 0x60000u, 0x40000u);    // inside the area, no search
  EXPECT_EQ(ops(4).size(), 1u);                               // and the area freed again
}

TEST_F(Mman_test, MremapShrinksInPlaceAndRefusesFixedWithoutMove)
{
  void *a = map(3 * 4096);
  void *out = nullptr;
  EXPECT_EQ(vfs->mremap(a, 3 * 4096, 4096, 0, nullptr, &out), 0);
  EXPECT_EQ(out, a);
  auto const det = ops(1);
  ASSERT_EQ(det.size(), 1u);
  EXPECT_EQ(det[0].mr.at(1), reinterpret_cast<uintptr_t>(a) + 4096);
  EXPECT_EQ(det[0].mr.at(2), 2u * 4096);
  EXPECT_EQ(vfs->mremap(a, 4096, 8192, 2, a, &out), -22);
  EXPECT_EQ(vfs->mremap(static_cast<char *>(a) + 1, 4096, 8192, 1, nullptr, &out), -22);
}

TEST_F(Mman_test, MremapGrowsInPlaceOrMovesWhenSomethingIsBehind)
{
  void *a = map(4096);
  void *out = nullptr;
  EXPECT_EQ(vfs->mremap(a, 4096, 3 * 4096, 1, nullptr, &out), 0);
  EXPECT_EQ(out, a);
  ASSERT_EQ(ops(0).size(), 2u);
  EXPECT_EQ(ops(0)[1].mr.at(1), reinterpret_cast<uintptr_t>(a) + 4096);   // behind it
  EXPECT_EQ(ops(0)[1].mr.at(2), 2u * 4096);
  EXPECT_EQ(ops(0)[1].mr.at(3) & 0x60000u, 0x40000u);
  next = reinterpret_cast<uintptr_t>(a) + 3 * 4096;
  map(4096);                                                     // now something is behind
  EXPECT_EQ(vfs->mremap(a, 3 * 4096, 4 * 4096, 0, nullptr, &out), -12);
  rm_ops.clear();
  EXPECT_EQ(vfs->mremap(a, 3 * 4096, 4 * 4096, 1, nullptr, &out), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(out), 0x800000u);
  // Both pieces of the old range at the same places in the new one, the old ones gone
  // with their contents kept, then the growth.
  auto const att = ops(0);
  ASSERT_EQ(att.size(), 3u);
  EXPECT_EQ(att[0].mr.at(1), 0x800000u);
  EXPECT_EQ(att[1].mr.at(1), 0x801000u);
  EXPECT_EQ(att[2].mr.at(1), 0x803000u);
  auto const det = ops(1);
  ASSERT_EQ(det.size(), 2u);
  EXPECT_EQ(det[0].mr.at(3), 5u);
  EXPECT_EQ(regions.count(reinterpret_cast<uintptr_t>(a)), 0u);
  EXPECT_EQ(ops(4).size(), 3u);     // the areas over the old range, the new one and behind
}

} // namespace
