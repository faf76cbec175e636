// The page allocator over made-up addresses (headers kept aside), memory finding on a
// fake root pager, and the page array's bounds.
#include <map>
#include <vector>
#include "memory_finder.h"
#include "vum_fixture.h"

using Vum::Page_alloc;

namespace {
std::map<qb_addr_t, Page_alloc::Block> headers;
Page_alloc::Block *header_at(qb_addr_t a) { return &headers[a]; }

struct Sparse : ::testing::Test
{
  Page_alloc pa{ header_at };
  void SetUp() override
  {
    headers.clear();
    Vum::has_mapdb = true;
  }
  // The free list as {address, size} pairs.
  std::vector<std::pair<qb_addr_t, qb_umword_t>> blocks()
  {
    std::vector<std::pair<qb_addr_t, qb_umword_t>> v;
    Vum_output::reset();
    Vum::debug_level = 1;
    pa.dump(Vum::Dbg(1));
    // Parse the dump: it is what the allocator's debug output shows.
    for (size_t i = 0; i < Vum_output::out.size();)
      {
        unsigned long a = 0, e = 0;
        sscanf(Vum_output::out.c_str() + i, "%lx - %lx", &a, &e);
        v.push_back({ qb_addr_t(a), qb_umword_t(e - a + 1) });
        i = Vum_output::out.find('\n', i) + 1;
      }
    return v;
  }
};
}

TEST_F(Sparse, InitialFreeTrimsToTheGranuleAndMergesTouchingBlocks)
{
  pa.free(0x1001, 0x3000, true);
  EXPECT_EQ(blocks(), (decltype(blocks()){ { 0x1008, 0x2ff8 } }));

  Page_alloc b{ header_at };
  headers.clear();
  b.free(0x30000, 0x10000, true);
  b.free(0x10000, 0x10000, true);
  b.free(0x20000, 0x10000, true);
  EXPECT_EQ(b.avail(), 0x30000u);
  b.alloc(0x30000, 0, 0, ~0u);
  EXPECT_EQ(b.avail(), 0u) << "three touching blocks out of order are one";
}

TEST_F(Sparse, AllocCutsAlignedPieces)
{
  pa.free(0x1008, 0x2000, true);
  EXPECT_EQ(pa.alloc(0x1000, 0x1000, 0, ~0u), 0x2000u);
  EXPECT_EQ(blocks(), (decltype(blocks()){ { 0x1008, 0xff8 }, { 0x3000, 0x8 } }));
  EXPECT_EQ(pa.alloc(10, 0, 0, ~0u), 0x1008u);
  EXPECT_EQ(pa.avail(), 0xff8u - 16 + 8);
}

TEST_F(Sparse, AllocKeepsInsideTheAddressBounds)
{
  pa.free(0x10000, 0x10000, true);
  EXPECT_EQ(pa.alloc(0x1000, 0x1000, 0, 0x10fff), 0x10000u);
  EXPECT_EQ(pa.alloc(0x1000, 0x1000, 0, 0x10fff), 0u) << "last byte above max_addr";
  EXPECT_EQ(pa.alloc(0x1000, 0x1000, 0x18000, ~0u), 0x18000u);
}

TEST_F(Sparse, AllocMaxTakesTheFirstBigEnoughOrTheLargest)
{
  pa.free(0x10000, 0x3000, true);
  pa.free(0x20000, 0x5000, true);
  size_t max = 0x10000;
  EXPECT_EQ(pa.alloc_max(0x1000, &max, 0x1000, 0x1000, 0, ~0u), 0x20000u);
  EXPECT_EQ(max, 0x5000u);
  max = 0x2000;
  EXPECT_EQ(pa.alloc_max(0x1000, &max, 0x1000, 0x1000, 0, ~0u), 0x10000u);
  EXPECT_EQ(max, 0x2000u);
  max = 0x800;
  EXPECT_EQ(pa.alloc_max(0x1000, &max, 0x1000, 0x1000, 0, ~0u), 0u) << "max below min";
}

TEST_F(Sparse, AllocMaxWithTheWholeSpaceAsBound)
{
  // max_addr ~0: the bound's end must not wrap to 0.
  pa.free(0xc0000000, 0x40000000, true);
  size_t max = 0x7fffffff;
  EXPECT_EQ(pa.alloc_max(0x1000, &max, 0x1000, 0x1000, 0, ~0u), 0xc0000000u);
  EXPECT_EQ(max, 0x40000000u);
  EXPECT_EQ(pa.avail(), 0u);
}

TEST_F(Sparse, ABlockAtTheTopOfTheAddressSpace)
{
  pa.free(0xfff00000, 0x100000, true);
  EXPECT_EQ(pa.avail(), 0x100000u);
  EXPECT_EQ(pa.alloc(0x1000, 0x1000, 0, ~0u), 0xfff00000u);
  EXPECT_EQ(pa.alloc(0xff000, 0x1000, 0, ~0u), 0xfff01000u);
  EXPECT_EQ(pa.avail(), 0u);
}

TEST_F(Sparse, ReturnedMemoryIsLostWithoutMappingDatabase)
{
  pa.free(0x10000, 0x1000, true);
  Vum::has_mapdb = false;
  pa.free(0x20000, 0x1000);
  EXPECT_EQ(pa.avail(), 0x1000u);
  Vum::has_mapdb = true;
  pa.free(0x20000, 0xff9);
  EXPECT_EQ(pa.avail(), 0x2000u) << "returned sizes round up to the granule";
}

TEST_F(Sparse, DumpUnits)
{
  pa.free(0x10000, 0x200, true);
  pa.free(0x20000, 0x2000, true);
  pa.free(0x100000, 0x300000, true);
  Vum_output::reset();
  Vum::debug_level = 1;
  pa.dump(Vum::Dbg(1));
  EXPECT_EQ(Vum_output::out, "     0x10000 -      0x101ff (512 Byte)\n"
                             "     0x20000 -      0x21fff (8 kB)\n"
                             "    0x100000 -     0x3fffff (3 MB)\n");
}

// Memory finding against a root pager that hands out a fixed list of pages.
namespace {
struct Fake_pager
{
  std::map<unsigned, std::vector<qb_addr_t>> pages;   // order -> addresses
  static int map_any(unsigned order, qb_addr_t *a, void *ctx)
  {
    auto &v = static_cast<Fake_pager *>(ctx)->pages[order];
    if (v.empty())
      return -3;
    *a = v.front();
    v.erase(v.begin());
    return 0;
  }
};
}

TEST_F(Sparse, FindMemoryTable)
{
  struct Case
  {
    char const *what;
    std::map<unsigned, std::vector<qb_addr_t>> pages;
    qb_addr_t pre;              // the block taken before the constructors, 0: none
    qb_uint64_t avail, min, max;
  };
  Case const cases[] = {
    { "1 GiB at 0: its first page stays unused", { { 30, { 0 } } }, 0,
      0x40000000 - 0x1000, 0x1000, 0x40000000 },
    { "a page 0 of order 12 is dropped", { { 12, { 0, 0x5000 } } }, 0, 0x1000, 0x5000, 0x6000 },
    { "RAM up to the top of the address space", { { 30, { 0xc0000000 } }, { 21, { 0x80000000 } } }, 0,
      0x40200000, 0x80000000, qb_uint64_t(1) << 32 },
    { "the early block below the found pages widens the range", { { 20, { 0x80100000 } } }, 0x80004000,
      0x104000, 0x80004000, 0x80200000 },
  };
  for (Case const &c : cases)
    {
      headers.clear();
      Page_alloc p{ header_at };
      Vum::Found_memory f;
      if (c.pre)
        {
          p.free(c.pre, 0x4000, true);
          f.widen(c.pre, qb_uint64_t(c.pre) + 0x4000);
        }
      Fake_pager fp{ c.pages };
      Vum::find_memory(p, Fake_pager::map_any, &fp, f);
      EXPECT_EQ(f.free_bytes, c.avail) << c.what;
      EXPECT_EQ(f.min, c.min) << c.what;
      EXPECT_EQ(f.max, c.max) << c.what;
    }
}

TEST(Vum_memory, BootLoaderMemoryAndUserSpaceFromTheKip)
{
  using Qb::Mem_desc;
  Mem_desc d[] = {
    Mem_desc::make(0x80000000, 0x9fffffff, Mem_desc::Conventional),
    Mem_desc::make(0x7ff00000, 0x7ff003ff, Mem_desc::Bootloader, false, 7),
    Mem_desc::make(0xfffff000, 0xffffffff, Mem_desc::Bootloader, false, 7),
    Mem_desc::make(0x100000, 0x1fffff, Mem_desc::Bootloader, true),
    Mem_desc::make(0, 0xffffffff, Mem_desc::Conventional, true),
  };
  Vum::Found_memory f;
  f.widen(0x80000000, 0x90000000);
  Vum::widen_by_boot_memory(d, 5, f);
  EXPECT_EQ(f.min, 0x7ff00000u);
  EXPECT_EQ(f.max, qb_uint64_t(1) << 32) << "an end at the top does not wrap";
  qb_addr_t s = 1, e = 1;
  Vum::user_space_bounds(d, 5, &s, &e);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 0xffffffffu);
}

TEST_F(Vum_test, PageArrayRefusesAddressesOutsideTheCountedRange)
{
  EXPECT_EQ(Vum::Pages::inc(arena() + 0x1000), 1u);
  EXPECT_EQ(Vum::Pages::inc(arena() + 0x1fff), 2u);
  EXPECT_EQ(Vum::Pages::dec(arena() + 0x1000), 1u);
  EXPECT_THROW(Vum::Pages::ref_count(arena() - 1), Vum_assert);
  EXPECT_THROW(Vum::Pages::ref_count(arena() + Arena), Vum_assert);
}
