#include "kmem_fixture.h"
#include "platform/kmem.h"
#include "platform/kmem/memory_quota.h"

namespace {

enum : Mword { KiB = 1024, MiB = 1u << 20 };
enum : uint64_t { Xn = uint64_t(0x400000) << 32 };
using Kpt = Kernel_page_table;

struct Kpt_test : Kmem_test
{
  void SetUp() override
  {
    Kmem_test::SetUp();
    Table_pool::reset(100);
  }
  Kpt pool_pt() { return Kpt(tables.l1, Host_pt::hooks(Table_pool::get)); }
};

TEST(Kernel_page_table_bits, encode_type_rights_and_global)
{
  using namespace Kmem;
  struct Case { Mword attrs; unsigned level; uint64_t bits; };
  Case const cases[] = {
    { page_attrs(Right_r | Right_w, Mem_cached, true), 1, 0x749 | Xn },          // the heap
    { page_attrs(Right_r | Right_w, Mem_uncached, true), 1, 0x745 | Xn },
    { page_attrs(Right_r | Right_w, Mem_device, false), 2, 0xf43 | Xn },         // device page
    { page_attrs(Right_r | Right_w | Right_x, Mem_device, false), 2, 0xf43 },
    { page_attrs(Right_r | Right_x, Mem_cached, true), 2, 0x7cb },               // read-only text
    { page_attrs(Right_r, 0x33, true), 0, 0x7c1 | Xn },                          // unknown type: device
  };
  for (Case const &c : cases)
    EXPECT_EQ(Kpt::entry_bits(c.attrs, c.level), c.bits) << std::hex << c.attrs << " " << c.level;
}

TEST_F(Kpt_test, maps_blocks_and_pages_at_every_level)
{
  Kpt pt = pool_pt();
  Mword dev = Kmem::page_attrs(Kmem::Right_r | Kmem::Right_w, Kmem::Mem_device, false);

  EXPECT_TRUE(pt.map(0x40000000, 0x20000000, 4 * MiB, dev, 1));
  EXPECT_EQ(tables.l2[0x20000000 >> 21], 0x40000000u | Kpt::entry_bits(dev, 1));
  EXPECT_EQ(tables.l2[(0x20000000 >> 21) + 1], 0x40200000u | Kpt::entry_bits(dev, 1));

  EXPECT_TRUE(pt.map(0x02020000, 0x30001000, 2 * Page_size, dev, 2));
  uint64_t l2e = tables.l2[0x30000000 >> 21];
  ASSERT_EQ(l2e & 3, 3u);                                // a new table, linked
  EXPECT_EQ(l2e >> 32, 0u);
  auto l3 = reinterpret_cast<uint64_t *>(Address(l2e & Kpt::Addr_mask));
  EXPECT_EQ(l3[1], 0x02020000u | Kpt::entry_bits(dev, 2));
  EXPECT_EQ(l3[2], 0x02021000u | Kpt::entry_bits(dev, 2));
  EXPECT_EQ(Table_pool::tables.size(), 1u);

  Kpt::Lookup l = pt.lookup(0x30002abc);
  EXPECT_TRUE(l.valid);
  EXPECT_EQ(l.phys, 0x02021abcull);
  EXPECT_EQ(l.attrs, Kpt::entry_bits(dev, 2) & ~uint64_t(3));
  l = pt.lookup(0x203fffff);
  EXPECT_EQ(l.phys, 0x403fffffull);
  EXPECT_EQ(l.level, 1u);
  EXPECT_FALSE(pt.lookup(0x30003000).valid);

  tables.l1[2] = 0;                                      // a 1 GiB block needs an empty slot
  EXPECT_TRUE(pt.map(0x40000000, 0x80000000, 0x40000000, dev, 0));
  EXPECT_EQ(tables.l1[2], 0x40000000u | Kpt::entry_bits(dev, 0));
  EXPECT_EQ(pt.lookup(0x80001234).phys, 0x40001234ull);
}

TEST_F(Kpt_test, refuses_what_is_in_the_way_and_missing_tables)
{
  Kpt pt = pool_pt();
  Mword dev = Kmem::page_attrs(Kmem::Right_r | Kmem::Right_w, Kmem::Mem_device, false);
  ASSERT_TRUE(pt.map(0x40000000, 0x20000000, 2 * MiB, dev, 1));
  EXPECT_FALSE(pt.map(0x1000, 0x20001000, Page_size, dev, 2));     // a block where a table is needed
  EXPECT_FALSE(pt.map(0x40000000, 0x00000000, 0x40000000, dev, 0)); // would replace a table

  Table_pool::budget = 0;
  EXPECT_FALSE(pt.map(0x1000, 0x30000000, Page_size, dev, 2));
  EXPECT_EQ(tables.l2[0x30000000 >> 21], 0u);

  // Without the allocator, map_kernel only fills existing tables.
  EXPECT_EQ(Kmem::map_kernel(0x1000, 0x30000000, Page_size, dev, 2), 0);
  EXPECT_EQ(Kmem::map_kernel(0x40200000, 0x20200000, 2 * MiB, dev, 1), 1);

  EXPECT_EQ(stop_text([&] { pt.map(0x1000, 0x20000800, Page_size, dev, 2); }), "Assertion failed: !(va & mask)");
  EXPECT_EQ(stop_text([&] { pt.map(0x1800, 0x20000000, Page_size, dev, 2); }),
            "Assertion failed: !((phys >> Base_shift) & mask)");
  EXPECT_EQ(stop_text([&] { pt.map(0x1000, 0x20000000, 0x800, dev, 2); }), "Assertion failed: !(sz & mask)");
}

TEST_F(Kpt_test, heap_blocks_go_into_empty_slots_only)
{
  Kpt pt = pool_pt();
  pt.map_heap_block(0xf0400000, 0x9c000000);
  EXPECT_EQ(tables.l2[0xf0400000 >> 21], 0x9c000749u | Xn);
  EXPECT_EQ(tables.flushed, std::vector<Address>{ 0xf0400000 });
  EXPECT_EQ(stop_text([&] { pt.map_heap_block(0xf0400000, 0x9c200000); }), "Assertion failed: !pte.is_valid()");
  tables.l1[3] = 0;
  EXPECT_EQ(stop_text([&] { pt.map_heap_block(0xf0600000, 0x9c200000); }),
            "Assertion failed: pte.page_order() == Config::SUPERPAGE_SHIFT");
}

struct Root_quota : Memory_quota
{
  Root_quota() : Memory_quota(nullptr, 0) {}
  void release() override {}
};

TEST_F(Kpt_test, map_new_page_takes_its_table_and_page_from_kernel_memory)
{
  Host_heap heap{ 4 * MiB };
  auto kip = make_kip({ desc(0x80000000, 0x80ffffff, Qb::Mem_desc::Conventional) });
  Kmem_alloc *a = build(kip.get(), heap, 2048);
  Root_quota root;
  Memory_quota::construct_root(&root);
  Mword before = a->free_bytes();

  ASSERT_EQ(Kmem::map_new_page(0xea800000), 1);
  EXPECT_EQ(before - a->free_bytes(), 2 * Page_size);      // a level-3 table and the page
  Kpt::Lookup l = pt->lookup(0xea800000);
  ASSERT_TRUE(l.valid);
  EXPECT_EQ(l.level, 2u);
  EXPECT_EQ(l.attrs, 0x748 | Xn);                           // cached, writable, global
  Address page = Kmem::phys_to_virt(l.phys);
  ASSERT_NE(page, Address(Kmem::No_virt));
  EXPECT_EQ(*reinterpret_cast<Mword *>(page + 100), 0u);   // zeroed
  EXPECT_EQ(tables.cleaned, (std::vector<std::pair<Address, Address>>{ { 0xea800000, 0xea801000 } }));

  EXPECT_EQ(Kmem::map_new_page(0xea800000), 0);            // already mapped
  ASSERT_EQ(Kmem::map_new_page(0xea801000), 1);            // the table is there already
  EXPECT_EQ(before - a->free_bytes(), 3 * Page_size);

  // A root quota that refuses (deleted) leaves kernel memory untouched.
  root.set_deleted();
  Mword now = a->free_bytes();
  EXPECT_EQ(Kmem::map_new_page(0xea802000), 0);
  EXPECT_EQ(Kmem::map_new_page(0xeac00000), 0);
  EXPECT_EQ(a->free_bytes(), now);
  EXPECT_EQ(tables.l2[0xeac00000 >> 21], 0u);
}

} // namespace
