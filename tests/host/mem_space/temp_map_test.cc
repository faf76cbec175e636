// The temporary-mapping window over a kernel page table in host memory.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>
#include "fakes/fakes.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/kmem/temp_map.h"
#include "platform/per_cpu/current_cpu.h"

namespace {

struct alignas(4096) Table { uint64_t e[512]; };

std::vector<std::unique_ptr<Table>> tables;
std::vector<Address> flushed;
int budget;

void *table()
{
  if (budget-- <= 0)
    return nullptr;
  tables.push_back(std::make_unique<Table>());
  std::memset(tables.back().get(), 0, sizeof(Table));
  return tables.back().get();
}

Address to_virt(Unsigned64 p) { return Address(p); }
Unsigned64 to_phys(Address v) { return v; }
void flush(Address va) { flushed.push_back(va); }

template<typename F>
std::string stop_text(F f)
{
  try { f(); }
  catch (Fake::Kernel_stop const &e) { return e.what(); }
  return "";
}

// One level-1 table over four level-2 tables, as the boot tables are.
struct Temp_map_test : ::testing::Test
{
  alignas(4096) uint64_t l2[2048] = {};
  alignas(32) uint64_t l1[4] = {};
  std::unique_ptr<Kernel_page_table> pt;
  Temp_map window;

  void SetUp() override
  {
    Fake::reset();
    tables.clear();
    flushed.clear();
    budget = 1;
    for (unsigned i = 0; i < 4; ++i)
      l1[i] = uint64_t(reinterpret_cast<Address>(&l2[512 * i])) | 3;
    pt = std::make_unique<Kernel_page_table>(
        l1, Kernel_page_table::Hooks{ to_virt, to_phys, flush, nullptr, table });
    ASSERT_TRUE(window.init(pt.get()));
    Temp_map::set_window(&window);
  }

  void TearDown() override { Temp_map::set_window(nullptr); }

  Kernel_page_table::Lookup at(Address va) { return pt->lookup(va); }
};

Mword const rw_cached = Kmem::page_attrs(Kmem::Right_r | Kmem::Right_w, Kmem::Mem_cached, true);

} // namespace

Cpu_number current_cpu() { return Cpu_number(0); }

TEST_F(Temp_map_test, init_makes_the_window_table_once)
{
  EXPECT_EQ(tables.size(), 1u);
  budget = 0;
  Temp_map again;
  EXPECT_TRUE(again.init(pt.get()));   // the table is there already
  Temp_map none;
  Kernel_page_table bare(l1, Kernel_page_table::Hooks{ to_virt, to_phys, flush, nullptr, table });
  l2[Temp_map::Window_base >> 21 & 2047] = 0;
  EXPECT_FALSE(none.init(&bare));
}

TEST_F(Temp_map_test, nested_mappings_take_the_next_slot_and_unmap_latest_first)
{
  Address a = window.map(2, 0x9abcd123, rw_cached);
  EXPECT_EQ(a, Temp_map::slot_address(2, 0) + 0x123);
  EXPECT_EQ(a, Address(0xec000000 + 8 * 4096 + 0x123));
  Address b = window.map(2, 0x80000000, Kmem::page_attrs(Kmem::Right_r, Kmem::Mem_cached, true));
  EXPECT_EQ(b, Temp_map::slot_address(2, 1));
  EXPECT_EQ(window.map(3, 0x80001000, rw_cached), Temp_map::slot_address(3, 0));   // own slots

  Kernel_page_table::Lookup la = at(a);
  EXPECT_TRUE(la.valid);
  EXPECT_EQ(la.phys, Unsigned64(0x9abcd123));
  EXPECT_EQ(la.level, 2u);
  EXPECT_EQ(at(b).attrs & Kernel_page_table::Read_only, uint64_t(Kernel_page_table::Read_only));
  EXPECT_EQ(at(b).attrs & Kernel_page_table::Execute_never, uint64_t(Kernel_page_table::Execute_never));

  EXPECT_EQ(stop_text([&] { window.unmap(2, a); }),
            "Assertion failed: page == slot_address(cpu, _depth[cpu] - 1)");
  window.unmap(2, b + 0x10);
  EXPECT_FALSE(at(b).valid);
  EXPECT_EQ(flushed, std::vector<Address>{ Temp_map::slot_address(2, 1) });
  window.unmap(2, a);
  EXPECT_EQ(window.depth(2), 0u);
  EXPECT_EQ(window.depth(3), 1u);
  EXPECT_EQ(tables.size(), 1u);   // mapping never allocates
}

TEST_F(Temp_map_test, too_deep_a_nesting_is_a_fault)
{
  for (unsigned i = 0; i < Temp_map::Slots_per_cpu; ++i)
    window.map(0, 0x80000000 + i * 4096, rw_cached);
  EXPECT_EQ(stop_text([&] { window.map(0, 0x90000000, rw_cached); }),
            "Assertion failed: _depth[cpu] < Slots_per_cpu");
}

TEST_F(Temp_map_test, a_scoped_mapping_masks_interrupts_and_reaches_the_frame)
{
  Cpu_number const cpu(0);
  {
    Temp_map::Mapping m(0x87654321, true);
    EXPECT_TRUE(Fake::cpu.irqs_off);
    EXPECT_EQ(m.virt(), Temp_map::slot_address(cpu.value(), 0) + 0x321);
    EXPECT_EQ(at(m.virt()).phys, Unsigned64(0x87654321));
    EXPECT_EQ(at(m.virt()).attrs & Kernel_page_table::Read_only, 0u);
  }
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_EQ(window.depth(0), 0u);
  EXPECT_FALSE(at(Temp_map::slot_address(0, 0)).valid);
}
