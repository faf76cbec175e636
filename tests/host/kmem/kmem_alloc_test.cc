#include <iterator>
#include <map>
#include <random>
#include "kmem_fixture.h"
#include "platform/kmem.h"

namespace {

enum : Mword { MiB = 1u << 20, KiB = 1024 };
enum : uint64_t { Heap_bits = 0x749, Xn = uint64_t(0x400000) << 32 };

// 64 MiB of RAM at 0x80000000 with the image at its start; the kernel takes 4 MiB.
struct Kmem_boot_test : Kmem_test
{
  Host_heap heap{ 16 * MiB };
  std::unique_ptr<Qb::Kip> kip = make_kip({
    desc(0x80000000, 0x83ffffff, Qb::Mem_desc::Conventional),
    desc(0x83000000, 0x833fffff, Qb::Mem_desc::Kernel_tmp),   // the boot loader's: not ours
  });
};

TEST_F(Kmem_boot_test, reserves_from_the_top_maps_the_heap_and_marks_it_reserved)
{
  Kmem_alloc *a = build(kip.get(), heap, 4096, 0x80000000, 0x8012ffff);
  EXPECT_EQ(Kmem_alloc::allocator(), a);
  EXPECT_EQ(out.text, "Reserved 4 MiB as kernel memory.\r\n");

  // The image and the kernel memory are Reserved in the kernel info page; no
  // Kernel_tmp of ours is left.
  Qb::Mem_desc const *md = kip->mem_descs;
  EXPECT_EQ(md[2].l, 0x80000000u | Qb::Mem_desc::Reserved);
  EXPECT_EQ(md[2].h, 0x8012ffffu);
  EXPECT_EQ(md[3].l, 0x83c00000u | Qb::Mem_desc::Reserved);
  EXPECT_EQ(md[3].h, 0x83ffffffu);
  EXPECT_EQ(md[1].type(), unsigned(Qb::Mem_desc::Kernel_tmp));
  EXPECT_EQ(md[4].type(), unsigned(Qb::Mem_desc::Undefined));

  // Two 2 MiB blocks at the heap's start, cached, read-write, never executable.
  unsigned slot = heap.base() >> 21;
  EXPECT_EQ(tables.l2[slot], 0x83c00000u | Heap_bits | Xn);
  EXPECT_EQ(tables.l2[slot + 1], 0x83e00000u | Heap_bits | Xn);
  EXPECT_EQ(tables.l2[slot + 2], 0u);
  EXPECT_EQ(tables.flushed, (std::vector<Address>{ heap.base(), heap.base() + 2 * MiB }));
  EXPECT_EQ(Kmem::phys_to_virt(0x83c00000), heap.base());
  EXPECT_EQ(Kmem::virt_to_phys(heap.base() + 4 * MiB - 1), 0x83ffffffull);
  EXPECT_EQ(a->heap_top(), heap.base() + 4 * MiB);

  // The free map (4096 bits) sits at the heap's start; the rest is free.
  EXPECT_EQ(a->buddy().base(), heap.base());
  EXPECT_EQ(a->total(), 4 * MiB - KiB);
  EXPECT_EQ(a->free_bytes(), a->total());
  EXPECT_EQ(a->buddy().blocks(10), 3u);
  for (Mword o = 0; o < 10; ++o)
    EXPECT_EQ(a->buddy().blocks(o), 1u) << o;
}

TEST_F(Kmem_boot_test, is_built_once)
{
  build(kip.get(), heap, 4096);
  EXPECT_EQ(stop_text([&] { build(kip.get(), heap, 4096); }), "Assertion failed: !_constructed");
}

TEST_F(Kmem_boot_test, without_it_its_users_stop)
{
  EXPECT_EQ(Kmem_alloc::allocator_or_null(), nullptr);
  EXPECT_EQ(stop_text([] { Kmem_alloc::allocator(); }), "Assertion failed: _alloc");
}

TEST_F(Kmem_boot_test, fragmented_ram_takes_many_heap_chunks_highest_first)
{
  std::vector<Qb::Mem_desc> d;
  for (unsigned i = 0; i < 6; ++i)    // six 2 MiB ranges with holes between
    d.push_back(desc(0x90000000 + i * 0x1000000, 0x901fffff + i * 0x1000000, Qb::Mem_desc::Conventional));
  auto k = make_kip(d);
  Kmem_alloc *a = build(k.get(), heap, 12 * 1024);

  EXPECT_EQ(Kmem::regions().count(), 6u);
  for (unsigned i = 0; i < 6; ++i)
    {
      Unsigned64 phys = 0x95000000 - Unsigned64(i) * 0x1000000;
      EXPECT_EQ(Kmem::phys_to_virt(phys), heap.base() + i * 2 * MiB) << i;
      EXPECT_EQ(k->mem_descs[6 + i].l, Mword(phys) | Qb::Mem_desc::Reserved) << i;
    }
  EXPECT_EQ(a->total(), 12 * MiB - 2 * KiB);    // a 1536-byte map, rounded to 1 KiB
  // Blocks merge across chunks that are contiguous in the heap.
  void *big = a->alloc(MiB);
  ASSERT_NE(big, nullptr);
  a->free(MiB, big);
  EXPECT_EQ(a->free_bytes(), a->total());
}

TEST_F(Kmem_boot_test, refusals_at_boot)
{
  auto short_kip = make_kip({
    desc(0x80000000, 0x807fffff, Qb::Mem_desc::Conventional),
    desc(0x80000000, 0x803fffff, Qb::Mem_desc::Reserved),
  });
  EXPECT_EQ(stop_text([&] { build(short_kip.get(), heap, 6 * 1024); }),
            "Panic: Kmem_alloc: cannot allocate sufficient kernel memory (missing 2097152)");

  // The physical range is already some other region's: it cannot become heap.
  Kmem_alloc::reset_for_test();
  ASSERT_TRUE(Kmem::add_region(0x83f00000, 0xe0000000, 0x100000));
  EXPECT_EQ(stop_text([&] { build(kip.get(), heap, 4096); }),
            "Panic: Kmem_alloc: cannot map heap memory [83c00000; 83ffffff]");
}

// A built allocator over 4 MiB: three free 1 MiB blocks and the first MiB less the
// 1 KiB of the free map.
struct Kmem_alloc_test : Kmem_boot_test
{
  Kmem_alloc *a = nullptr;
  void SetUp() override
  {
    Kmem_boot_test::SetUp();
    a = build(kip.get(), heap, 4096);
    out.text.clear();
  }
  Mword offset(void *p) const { return reinterpret_cast<Address>(p) - a->buddy().base(); }
  std::vector<Mword> counts() const
  {
    std::vector<Mword> c;
    for (Mword o = 0; o < Buddy_alloc::Num_orders; ++o)
      c.push_back(a->buddy().blocks(o));
    return c;
  }
};

TEST_F(Kmem_alloc_test, blocks_are_the_smallest_power_of_two_and_aligned_to_it)
{
  struct Case { size_t size; Mword block; };
  Case const cases[] = { { 8, 1024 }, { 1024, 1024 }, { 1025, 2048 }, { 3000, 4096 },
                         { 4096, 4096 }, { 65537, 131072 }, { 0x100000, 0x100000 } };
  for (Case const &c : cases)
    {
      Mword before = a->free_bytes();
      void *p = a->alloc(c.size);
      ASSERT_NE(p, nullptr) << c.size;
      EXPECT_EQ(reinterpret_cast<Address>(p) % c.block, 0u) << c.size;
      EXPECT_EQ(before - a->free_bytes(), c.block) << c.size;
      a->free(c.size, p);
      EXPECT_EQ(a->free_bytes(), before) << c.size;
    }
}

TEST_F(Kmem_alloc_test, exhaustion_asks_the_reapers_in_order_then_warns)
{
  static std::vector<std::string> calls;
  static std::vector<void *> held;
  static Kmem_alloc *alloc;
  calls.clear();
  held.clear();
  alloc = a;

  Kmem_reaper first{ nullptr, [](int desperate) -> size_t {
    calls.push_back("first " + std::to_string(desperate));
    return 0;
  } };
  Kmem_reaper second{ nullptr, [](int desperate) -> size_t {
    calls.push_back("second " + std::to_string(desperate));
    if (held.empty())
      return 0;
    alloc->free(MiB, held.back());   // gives one block back, outside the allocator's lock
    held.pop_back();
    return MiB;
  } };
  Kmem_alloc::add_reaper(&first);
  Kmem_alloc::add_reaper(&second);

  for (int i = 0; i < 3; ++i)
    held.push_back(a->alloc(MiB));
  ASSERT_EQ(calls.size(), 0u);

  void *p = a->alloc(MiB);          // the second reaper frees one: the retry succeeds
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{ "first 1", "second 1" }));
  EXPECT_EQ(out.text, "");

  calls.clear();
  held.clear();
  EXPECT_EQ(a->alloc(MiB), nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{ "first 1", "second 1" }));
  EXPECT_EQ(out.text, "\r\n\033[31mKERNEL\033[m: Warning: Out of memory requesting 0x100000 bytes!\r\n");
  EXPECT_FALSE(Fake::cpu.irqs_off);

  out.text.clear();
  calls.clear();
  EXPECT_EQ(a->alloc(0x100001), nullptr);     // no order fits
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(out.text, "\r\n\033[31mKERNEL\033[m: Warning: Out of memory requesting 0x100001 bytes!\r\n");
}

TEST_F(Kmem_alloc_test, sizes_below_8_fail_their_assertion)
{
  void *p = a->alloc(KiB);
  EXPECT_EQ(stop_text([&] { a->alloc(7); }), "Assertion failed: sz >= 8");
  EXPECT_EQ(stop_text([&] { a->free(4, p); }), "Assertion failed: sz >= 8");
  a->free(KiB, p);
  EXPECT_EQ(a->free_bytes(), a->total());
}

// Random allocations and frees against a model of what is held: blocks never
// overlap, stay aligned and inside the heap, keep their contents, and everything
// merges back at the end.
TEST_F(Kmem_alloc_test, random_run_against_a_reference_model)
{
  std::mt19937 rng(12345);
  std::map<Address, std::pair<size_t, Mword>> held;   // address -> (size, tag)
  std::vector<Mword> initial = counts();
  Mword tag = 0;

  auto block_of = [](size_t size) { return Mword(1024) << Buddy_alloc::order_of(size); };
  auto check_tag = [](Address p, Mword size, Mword t) {
    auto w = reinterpret_cast<Mword *>(p);
    return w[0] == t && w[size / 4 - 1] == ~t;
  };

  for (int step = 0; step < 20000; ++step)
    {
      if (held.empty() || rng() % 100 < 55)
        {
          int order = int(rng() % 9);
          size_t size = 8 + rng() % ((size_t(1024) << order) - 7);
          void *p = a->alloc(size);
          if (!p)
            continue;
          Address ap = reinterpret_cast<Address>(p);
          Mword bs = block_of(size);
          ASSERT_EQ(ap % bs, 0u);
          ASSERT_GE(ap, a->buddy().base() + KiB);      // never the free map
          ASSERT_LE(ap + bs, a->heap_top());
          auto next = held.lower_bound(ap);
          if (next != held.end())
            {
              ASSERT_LE(ap + bs, next->first);
            }
          if (next != held.begin())
            {
              auto prev = std::prev(next);
              ASSERT_LE(prev->first + block_of(prev->second.first), ap);
            }
          auto w = reinterpret_cast<Mword *>(p);
          w[0] = ++tag;
          w[bs / 4 - 1] = ~tag;
          held[ap] = { size, tag };
        }
      else
        {
          auto it = held.begin();
          std::advance(it, rng() % held.size());
          ASSERT_TRUE(check_tag(it->first, block_of(it->second.first), it->second.second));
          a->free(it->second.first, reinterpret_cast<void *>(it->first));
          held.erase(it);
        }
    }

  for (auto &h : held)
    {
      ASSERT_TRUE(check_tag(h.first, block_of(h.second.first), h.second.second));
      a->free(h.second.first, reinterpret_cast<void *>(h.first));
    }
  EXPECT_EQ(a->free_bytes(), a->total());
  EXPECT_EQ(counts(), initial);
}

std::string fmt_ptr(Address a)
{
  char b[16];
  snprintf(b, sizeof b, "0x%08x", unsigned(a));
  return b;
}

TEST_F(Kmem_alloc_test, dump_shows_lists_and_usage)
{
  Address base = a->buddy().base();
  a->debug_dump();
  std::string want = "Buddy_alloc [1024,11]\r\n";
  for (Mword o = 0; o < 10; ++o)
    want += "  [" + std::to_string(1024u << o) + "] " + fmt_ptr(base + (1024u << o)) + "(" +
            std::to_string(o) + ") == " + std::to_string(1u << o) + "K (" + std::to_string(1024u << o) + ")\r\n";
  // Freed in address order, so the highest block heads the list.
  want += "  [1048576] " + fmt_ptr(base + 3 * MiB) + "(10) -> " + fmt_ptr(base + 2 * MiB) + "(10) -> " +
          fmt_ptr(base + MiB) + "(10) == 3072K (3145728)\r\n";
  want += "sum of available memory: 4095K (4193280)\r\n";
  want += "Used 0%, 0KiB out of 4095KiB of Kmem\r\n";
  EXPECT_EQ(out.text, want);

  // 1 KiB blocks with their buddies held: the list line shows six and "...".
  std::vector<void *> p;
  for (int i = 0; i < 19; ++i)
    p.push_back(a->alloc(KiB));
  for (int i = 0; i < 19; i += 2)
    a->free(KiB, p[i]);
  Mword n = a->buddy().blocks(0);
  ASSERT_GE(n, 7u);
  void *m = a->alloc(MiB);
  out.text.clear();
  a->debug_dump();
  std::string order0 = out.text.substr(out.text.find("  [1024] "));
  order0 = order0.substr(0, order0.find("\r\n"));
  size_t arrows = 0;
  for (size_t at = order0.find(" -> "); at != std::string::npos; at = order0.find(" -> ", at + 1))
    ++arrows;
  EXPECT_EQ(arrows, 5u);
  EXPECT_NE(order0.find("(0) ... == " + std::to_string(n) + "K (" + std::to_string(n * 1024) + ")"),
            std::string::npos) << order0;
  Mword used = a->total() - a->free_bytes();
  EXPECT_NE(out.text.find("Used " + std::to_string(Unsigned64(used) * 100 / a->total()) + "%, " +
                          std::to_string((used + 1023) / 1024) + "KiB out of 4095KiB of Kmem\r\n"),
            std::string::npos);
  (void)m;
}

} // namespace
