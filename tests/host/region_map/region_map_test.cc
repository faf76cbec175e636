// The region map: random attaches, detaches and reservations checked against a plain
// reference model after every step (which regions and areas exist, at which offsets,
// what was cleared), the search's lowest-fit promise, and that no node is leaked.
#include <gtest/gtest.h>
#include "cxx/region_map.h"
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace {

struct Clear_call
{
  unsigned long long offset;
  unsigned long len;
  bool operator==(Clear_call const &o) const { return offset == o.offset && len == o.len; }
};
std::vector<Clear_call> cleared;

struct Handler
{
  unsigned long long offset = 0;
  unsigned client_cap = 0;
  unsigned short flags = 0;
  bool ds = false;
  bool has_ds() const { return ds; }
  void clear(unsigned long long o, unsigned long l) const { cleared.push_back({ o, l }); }
};

struct Counting_alloc
{
  int *live;
  int *fail_after;       // null: never fail
  void *alloc(unsigned long size)
  {
    if (fail_after && (*fail_after)-- <= 0)
      return nullptr;
    ++*live;
    return std::malloc(size);
  }
  void free(void *p, unsigned long) { --*live; std::free(p); }
};

using Map = Tavo::Util::Region_map<Handler, Counting_alloc>;
using Tavo::Util::Region;
unsigned long const Fail = Map::Fail;

// The same rules written the obvious way, over small page-granular address spaces.
struct Model
{
  struct Entry { unsigned long end; unsigned long long offset; unsigned short flags; bool ds; };
  std::map<unsigned long, Entry> regions, areas;
  unsigned long min, max;

  static Entry const *hit(std::map<unsigned long, Entry> const &m, unsigned long s, unsigned long e)
  {
    for (auto const &[start, v] : m)
      if (start <= e && s <= v.end)
        return &v;
    return nullptr;
  }

  unsigned long find_free(unsigned long start, unsigned long end, unsigned long size,
                          unsigned align, bool in_area) const
  {
    unsigned long const a = 1ul << align;
    unsigned long c = (start != Fail && start < end && start >= min) ? start : min;
    for (c = (c + a - 1) & ~(a - 1); c + size - 1 <= end; c += a)
      if (!hit(regions, c, c + size - 1) && (in_area || !hit(areas, c, c + size - 1)))
        return c;
    return Fail;
  }

  unsigned long attach(unsigned long start, unsigned long size, unsigned long flags,
                       Handler const &h, unsigned align)
  {
    bool const search = flags & Map::Search_address, in_area = flags & Map::In_area;
    unsigned long limit = max;
    if (!search && !in_area && hit(areas, start, start + size - 1))
      return Fail;
    if (in_area)
      {
        Entry const *a = hit(areas, start, start + size - 1);
        if (!a || (a->flags & Map::Reserved))
          return Fail;
        unsigned long astart = 0;
        for (auto const &[s, v] : areas)
          if (&v == a)
            astart = s;
        if (start < astart)
          return Fail;
        limit = a->end;
      }
    if (search && (start = find_free(start, limit, size, align, in_area)) == Fail)
      return Fail;
    if (start < min || start + size - 1 > limit || hit(regions, start, start + size - 1))
      return Fail;
    regions[start] = { start + size - 1, h.offset, h.flags, h.ds };
    return start;
  }

  unsigned long reserve(unsigned long start, unsigned long size, unsigned long flags, unsigned align)
  {
    if (flags & Map::Search_address)
      {
        // Lowest aligned place that overlaps no region and no area.
        start = find_free(start >= min && start + size - 1 <= max ? start : min, max, size, align, false);
        if (start == Fail)
          return Fail;
      }
    else if (hit(areas, start, start + size - 1))
      return Fail;
    areas[start] = { start + size - 1, 0, (unsigned short)(flags & 0xffff), false };
    return start;
  }

  void clear(Entry const &g, unsigned long flags, unsigned long long offs, unsigned long len,
             std::vector<Clear_call> &out) const
  {
    if (!(flags & Map::Detach_keep) && (g.flags & Map::Clear_on_detach) && (g.flags & Map::Writable) && g.ds)
      out.push_back({ g.offset + offs, len });
  }

  long detach(unsigned long addr, unsigned long size, unsigned long flags, Region *out,
              std::vector<Clear_call> &cl)
  {
    unsigned long const de = addr + size - 1;
    auto it = regions.begin();
    for (; it != regions.end(); ++it)
      if (it->first <= de && addr <= it->second.end)
        break;
    if (it == regions.end())
      return -2;
    unsigned long const gs = it->first;
    Entry g = it->second;
    auto more = [&] { return hit(regions, addr, de) ? 4 : 0; };
    if ((flags & Map::Detach_overlap) || (gs >= addr && g.end <= de))
      {
        clear(g, flags, 0, g.end - gs + 1, cl);
        regions.erase(it);
        *out = { gs, g.end };
        return more();
      }
    if (gs < addr && g.end <= de)
      {
        clear(g, flags, addr - gs, g.end - addr + 1, cl);
        it->second.end = addr - 1;
        *out = { addr, g.end };
        return 1 + more();
      }
    if (gs < addr)
      {
        clear(g, flags, addr - gs, size, cl);
        it->second.end = addr - 1;
        Entry right = g;
        right.offset += de + 1 - gs;
        regions[de + 1] = right;
        *out = { addr, de };
        return 2;
      }
    clear(g, flags, 0, de - gs + 1, cl);
    regions.erase(it);
    g.offset += de + 1 - gs;
    regions[de + 1] = g;
    *out = { gs, de };
    return 1 + more();
  }
};

// Region map and model agree on every region and area.
void expect_same(Map const &m, Model const &ref)
{
  std::map<unsigned long, Model::Entry> got_r, got_a;
  m.for_each_region([&](Map::Node *n) {
    got_r[n->key.start] = { n->key.end, n->handler.offset, n->handler.flags, n->handler.ds };
  });
  m.for_each_area([&](Map::Node *n) { got_a[n->key.start] = { n->key.end, 0, n->handler.flags, false }; });
  ASSERT_EQ(got_r.size(), ref.regions.size());
  for (auto const &[s, e] : ref.regions)
    {
      ASSERT_TRUE(got_r.count(s)) << std::hex << s;
      EXPECT_EQ(got_r[s].end, e.end) << std::hex << s;
      EXPECT_EQ(got_r[s].offset, e.offset) << std::hex << s;
    }
  ASSERT_EQ(got_a.size(), ref.areas.size());
  for (auto const &[s, e] : ref.areas)
    {
      ASSERT_TRUE(got_a.count(s));
      EXPECT_EQ(got_a[s].end, e.end);
    }
}

TEST(Region_map, RandomOperationsAgreeWithTheReferenceModel)
{
  int live = 0;
  for (unsigned seed = 1; seed <= 40; ++seed)
    {
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed);
      auto pick = [&](unsigned long n) { return static_cast<unsigned long>(rng() % n); };
      Model ref;
      ref.min = 0x1000;
      ref.max = 0x7ffff;
      {
        Map m(Counting_alloc{ &live, nullptr }, ref.min, ref.max);
        for (int step = 0; step < 300; ++step)
          {
            unsigned long const start = pick(0x90) * 0x1000;
            unsigned long const size = (1 + pick(6)) * 0x1000;
            unsigned const align = 12 + unsigned(pick(5));
            cleared.clear();
            switch (pick(5))
              {
              case 0:
              case 1:
                {
                  unsigned long const flags = (pick(2) ? Map::Search_address : 0ul)
                                              | (pick(4) == 0 ? Map::In_area : 0ul);
                  Handler h;
                  h.offset = pick(16) * 0x1000;
                  h.flags = (unsigned short)(pick(2) ? 0x206 : 0x4);
                  h.ds = pick(4) != 0;
                  EXPECT_EQ(m.attach(start, size, flags, h, (unsigned char)align),
                            ref.attach(start, size, flags, h, align));
                  break;
                }
              case 2:
                {
                  unsigned long const flags = (pick(2) ? Map::Search_address : 0ul) | (pick(3) == 0 ? Map::Reserved : 0ul);
                  EXPECT_EQ(m.reserve_area(start, size, flags, (unsigned char)align),
                            ref.reserve(start, size, flags, align));
                  break;
                }
              case 3:
                {
                  unsigned long const a = start + pick(0x1000);
                  bool const had = m.find_area(a);
                  auto it = ref.areas.upper_bound(a);
                  bool want = false;
                  if (it != ref.areas.begin() && (--it)->second.end >= a)
                    {
                      want = true;
                      ref.areas.erase(it);
                    }
                  EXPECT_EQ(had, want);
                  EXPECT_EQ(m.free_area(a), want);
                  break;
                }
              default:
                {
                  unsigned long const flags = (pick(4) == 0 ? Map::Detach_overlap : 0ul)
                                              | (pick(4) == 0 ? Map::Detach_keep : 0ul);
                  Region got{}, want{};
                  Handler out;
                  std::vector<Clear_call> want_cleared;
                  long const r = m.detach(start, size, flags, &got, &out);
                  EXPECT_EQ(r, ref.detach(start, size, flags, &want, want_cleared));
                  if (r >= 0)
                    {
                      EXPECT_EQ(got.start, want.start);
                      EXPECT_EQ(got.end, want.end);
                    }
                  EXPECT_EQ(cleared, want_cleared);
                }
              }
            expect_same(m, ref);
            if (HasFailure())
              return;
          }
      }
      EXPECT_EQ(live, 0);   // every node freed with the map
    }
}

struct Fixture : ::testing::Test
{
  int live = 0;
  Map m{ Counting_alloc{ &live, nullptr }, 0x1000, 0xbfffffff };
  Handler ds_handler(unsigned long long offset = 0, unsigned short flags = 6)
  {
    Handler h;
    h.offset = offset;
    h.flags = flags;
    h.ds = true;
    return h;
  }
};

TEST_F(Fixture, SearchSkipsAreasAndRegionsAndKeepsTheAlignment)
{
  ASSERT_EQ(m.reserve_area(0x10000, 0x1000, 0), 0x10000u);
  ASSERT_EQ(m.attach(0x20000, 0x3000, 0, ds_handler()), 0x20000u);
  EXPECT_EQ(m.attach(0, 0x1000, Map::Search_address, ds_handler(), 16), 0x30000u);
  // Inside an area only regions count; a reserved-flag area refuses attaches.
  ASSERT_EQ(m.reserve_area(0x100000, 0x10000, 0), 0x100000u);
  EXPECT_EQ(m.attach(0x100000, 0x1000, 0, ds_handler()), Fail);
  EXPECT_EQ(m.attach(0x100000, 0x1000, Map::In_area | Map::Search_address, ds_handler()), 0x100000u);
  EXPECT_EQ(m.attach(0x100000, 0x1000, Map::In_area | Map::Search_address, ds_handler()), 0x101000u);
  EXPECT_EQ(m.attach(0x10f000, 0x2000, Map::In_area, ds_handler()), Fail);   // past the area
  ASSERT_EQ(m.reserve_area(0x200000, 0x10000, Map::Reserved), 0x200000u);
  EXPECT_EQ(m.attach(0x200000, 0x1000, Map::In_area, ds_handler()), Fail);
  // Nothing fits: no wrap-around, no result past the bound.
  EXPECT_EQ(m.attach(0xbffff000, 0x2000, 0, ds_handler()), Fail);
  EXPECT_EQ(m.attach(0xb0000000, 0x20000000, Map::Search_address, ds_handler()), Fail);
  EXPECT_EQ(m.find_free(0xfffff000, 0xffffffff, 0x2000, 12, 0), Fail);
  EXPECT_EQ(m.attach(0x40000, 1, 0, ds_handler()), Fail);
}

TEST_F(Fixture, DetachShrinksSplitsAndRemovesWithTheOffsets)
{
  ASSERT_EQ(m.attach(0x40000, 0x3000, 0, ds_handler(0x5000, 0x206)), 0x40000u);
  Region r;
  Handler h;
  cleared.clear();
  EXPECT_EQ(m.detach(0x41000, 0x1000, 0, &r, &h), 2);
  EXPECT_EQ(r.start, 0x41000u);
  EXPECT_EQ(r.size(), 0x1000u);
  EXPECT_EQ(cleared, (std::vector<Clear_call>{ { 0x6000, 0x1000 } }));
  ASSERT_NE(m.find_region(0x40000), nullptr);
  EXPECT_EQ(m.find_region(0x40000)->key.end, 0x40fffu);
  EXPECT_EQ(m.find_region(0x40000)->handler.offset, 0x5000u);
  EXPECT_EQ(m.find_region(0x42000)->handler.offset, 0x7000u);
  EXPECT_EQ(m.find_region(0x41000), nullptr);

  // A range over both remaining regions: one removed per call, the first says "again".
  EXPECT_EQ(m.detach(0x40000, 0x3000, 0, &r, &h), 4);
  EXPECT_EQ(m.detach(0x40000, 0x3000, 0, &r, &h), 0);
  EXPECT_EQ(m.detach(0x40000, 0x3000, 0, &r, &h), -2);

  // A failed split leaves the left part and the map consistent.
  int fail_after = 0;
  {
    Map small(Counting_alloc{ &live, &fail_after }, 0x1000, 0xbfffffff);
    fail_after = 1;
    ASSERT_EQ(small.attach(0x40000, 0x3000, 0, ds_handler()), 0x40000u);
    EXPECT_EQ(small.detach(0x41000, 0x1000, 0, &r, &h), -12);
    EXPECT_EQ(small.find_region(0x40000)->key.end, 0x40fffu);
    EXPECT_EQ(small.find_region(0x42000), nullptr);
  }
  EXPECT_EQ(live, 0);
}

TEST_F(Fixture, NamesAreCutAt40AndListingsComeInBatches)
{
  char name[100];
  for (int i = 0; i < 100; ++i)
    name[i] = char('a' + i % 26);
  ASSERT_EQ(m.attach(0x100000, 0x1000, 0, ds_handler(), 0, name, 100, 0x1234), 0x100000u);
  EXPECT_EQ(m.find_region(0x100000)->name_len, 40);
  EXPECT_EQ(m.find_region(0x100000)->backing_offset, 0x1234u);
  for (unsigned long i = 1; i < 40; ++i)
    ASSERT_EQ(m.attach(0x100000 + i * 0x2000, 0x1000, 0, ds_handler()), 0x100000 + i * 0x2000);
  Region out[31];
  unsigned n = m.list_regions(0, out, 31);
  ASSERT_EQ(n, 31u);
  EXPECT_EQ(out[0].start, 0x100000u);
  unsigned const rest = m.list_regions(out[30].end + 1, out, 31);
  EXPECT_EQ(rest, 9u);
  EXPECT_EQ(out[8].start, 0x100000u + 39 * 0x2000);
  // The listing starts with the region containing the address.
  EXPECT_EQ(m.list_regions(0x100800, out, 1), 1u);
  EXPECT_EQ(out[0].start, 0x100000u);
}

} // namespace
