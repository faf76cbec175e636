#include <gtest/gtest.h>
#include "fakes/capture_console.h"
#include "fake_boot_alloc.h"
#include "fake_gic_regs.h"
#include "fake_kmem.h"
#include "platform/console/kout.h"
#include "platform/gic/gic.h"
#include "platform/irq/irq_chip_soft.h"
#include "platform/irq/irq_entry.h"
#include "test_irq.h"

namespace {

using Log = std::vector<Gic_access>;

Gic_access D(Mword reg, uint32_t v) { return { 'd', reg, v, 32 }; }
Gic_access D8(Mword reg, uint32_t v) { return { 'd', reg, v, 8 }; }
Gic_access C(Mword reg, uint32_t v) { return { 'c', reg, v, 32 }; }

// Word writes of v to every register from first to last.
Log words(Mword first, Mword last, uint32_t v)
{
  Log l;
  for (Mword r = first; r <= last; r += 4)
    l.push_back(D(r, v));
  return l;
}

Log operator+(Log a, Log const &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The banked per-CPU part of init_ap, then the CPU interface.
Log cpu_part()
{
  return Log{ D(0x180, 0xffffffff), D(0x100, 0x1e), D(0x080, 0), D(0x280, 0xffffffff),
              D(0x380, 0xffffffff) }
         + words(0xf10, 0xf1c, 0xffffffff) + words(0x400, 0x41c, 0xa0a0a0a0)
         + Log{ C(0x00, 1), C(0x04, 0xf0) };
}

struct Gic_test : ::testing::Test
{
  Log log;
  Fake_gic_regs dist{ 'd', log };
  Fake_gic_regs cpu{ 'c', log };
  Capture_console con;
  Gic_mgr *mgr = nullptr;

  void SetUp() override
  {
    Fake::reset();
    Fake_boot_alloc::reset();
    Irq_chip_soft::construct_global();
    set_console_output(&con);
    Irq_mgr::mgr = nullptr;
    Gic::gic_chip = Gic::ipi_chip = nullptr;
  }

  void TearDown() override
  {
    set_console_output(nullptr);
    Irq_entry::set_handler(Irq_entry::invalid_handler);
    delete_mgr();
  }

  void delete_mgr()
  {
    if (mgr)
      mgr->~Gic_mgr();
    ::operator delete(mgr);
    mgr = nullptr;
  }

  // A GIC reporting typer in GICD_TYPER and target byte 0x01 (CPU interface 0).
  Gic *set_up(uint32_t typer, uint32_t targets = 0x01010101)
  {
    dist.set(0x004, typer);
    dist.set(0x800, targets);
    mgr = new (::operator new(sizeof(Gic_mgr))) Gic_mgr(dist, cpu);
    mgr->set_up();
    return mgr->gic();
  }

  // Interrupts as the interrupt entry finds them: masked.
  Gic *ready(uint32_t typer = 1)
  {
    Gic *g = set_up(typer);
    log.clear();
    Fake::cpu.irqs_off = true;
    return g;
  }

  void acknowledge_next(uint32_t iar) { cpu.scripted[0x0c].push_back(iar); }
};

TEST_F(Gic_test, set_up_programs_distributor_then_boot_cpu_in_order)
{
  Gic *g = set_up(0x1);   // 64 interrupts

  Log want = Log{ D(0x000, 0) }
             + words(0xc08, 0xc0c, 0)             // shared ones level-triggered
             + words(0x420, 0x43c, 0xa0a0a0a0)    // priority 0xa0
             + Log{ D(0x184, 0xffffffff) }        // disabled
             + Log{ D(0x084, 0) }                 // group 0
             + Log{ D(0x000, 1) }
             + words(0x820, 0x83c, 0x01010101)    // all to the boot CPU
             + cpu_part();
  EXPECT_EQ(log, want);

  EXPECT_EQ(con.text, "GIC: Number of IRQs available at this GIC: 64\r\n");
  EXPECT_EQ(g->nr_pins(), 64u);
  EXPECT_EQ(g->target_word(0), 0x00010000u);
  EXPECT_EQ(Irq_mgr::mgr, mgr);
  EXPECT_EQ(Gic::gic_chip, g);
  EXPECT_EQ(Gic::ipi_chip, g);
  EXPECT_EQ(Irq_entry::handler(), &Gic::irq_entry);
  EXPECT_EQ(mgr->nr_irqs(), 64u);
  Irq_mgr::Chip_pin cp = mgr->chip(58);
  EXPECT_EQ(cp.chip, g);
  EXPECT_EQ(cp.pin, 58u);
  EXPECT_EQ(dist.narrow + cpu.narrow, 0u);
}

TEST_F(Gic_test, thirty_two_interrupts_only_switch_the_distributor_on)
{
  set_up(0x0);
  EXPECT_EQ(log, Log{ D(0x000, 0) } + Log{ D(0x000, 1) } + cpu_part());
  EXPECT_EQ(con.text, "GIC: Number of IRQs available at this GIC: 32\r\n");
}

TEST_F(Gic_test, the_boards_160_interrupts_are_all_covered_and_no_more)
{
  set_up(0x404);   // as the board's GIC reports, security extensions included
  EXPECT_EQ(mgr->nr_irqs(), 160u);

  auto written = [&](Mword first, Mword last) {
    Log l;
    for (Gic_access const &a : log)
      if (a.block == 'd' && a.reg >= first && a.reg <= last)
        l.push_back(a);
    return l;
  };
  EXPECT_EQ(written(0xc00, 0xcff), words(0xc08, 0xc24, 0));
  EXPECT_EQ(written(0x420, 0x7ff), words(0x420, 0x49c, 0xa0a0a0a0));
  EXPECT_EQ(written(0x184, 0x1ff), words(0x184, 0x190, 0xffffffff));
  EXPECT_EQ(written(0x084, 0x0ff), words(0x084, 0x090, 0));
  EXPECT_EQ(written(0x820, 0xbff), words(0x820, 0x89c, 0x01010101));
}

TEST_F(Gic_test, init_ap_sets_up_the_cpu_and_on_resume_only_its_interface)
{
  Gic *g = ready();
  dist.scripted[0x800].push_back(0x04040404);   // CPU interface 2's banked view

  g->init_ap(2, false);
  EXPECT_EQ(log, cpu_part());
  EXPECT_EQ(g->target_word(2), 0x00040000u);

  log.clear();
  g->init_ap(2, true);
  EXPECT_EQ(log, (Log{ C(0x00, 1), C(0x04, 0xf0) }));
}

TEST_F(Gic_test, one_cpu_gic_reading_zero_targets_still_sends_sgis_to_the_cpu)
{
  dist.read_only = [](Mword r) { return r >= 0x800 && r < 0x820; };
  Gic *g = set_up(0x1, 0);
  g->init_ap(3, false);
  log.clear();

  g->softint_cpu(0, 1);
  g->softint_cpu(3, 2);
  EXPECT_EQ(log, (Log{ D(0xf00, 0x00010001), D(0xf00, 0x00080002) }));
}

TEST_F(Gic_test, softints_combine_number_and_targets)
{
  Gic *g = ready();
  g->softint_cpu(0, 4);
  g->softint_bcast(3);
  g->softint_mask(2, 0x00050000);
  EXPECT_EQ(log, (Log{ D(0xf00, 0x00010004), D(0xf00, 0x01000003), D(0xf00, 0x00050002) }));
}

TEST_F(Gic_test, set_mode_table)
{
  struct Case { Mword pin, mode; int result; Mword reg; uint32_t written; };
  Case const cases[] = {
    { 40, 0x3, 0, 0xc08, 0x55545555 },   // level
    { 40, 0x1, 0, 0xc08, 0x55565555 },   // edge
    { 40, 0x5, 0, 0xc08, 0x55565555 },   // other edge
    { 40, 0x7, 0, 0xc08, 0x55545555 },   // other level
    { 16, 0x1, 0, 0xc04, 0x55555556 },   // first pin that has a mode
    { 63, 0x1, 0, 0xc0c, 0x95555555 },
    { 40, 0x9, -22, 0, 0 },              // both edges
    { 40, 0xf, -22, 0, 0 },
    { 15, 0x3, -22, 0, 0 },              // SGIs have none
    { 40, 0x2, 0, 0, 0 },                // no change asked for
    { 40, 0x0, 0, 0, 0 },
  };
  Gic *g = ready();
  for (Case const &k : cases)
    {
      for (Mword r = 0xc00; r < 0xc10; r += 4)
        dist.set(r, 0x55555555);
      log.clear();
      EXPECT_EQ(g->set_mode(k.pin, k.mode), k.result) << k.pin << "/" << k.mode;
      if (k.reg)
        EXPECT_EQ(log, Log{ D(k.reg, k.written) }) << k.pin << "/" << k.mode;
      else
        EXPECT_TRUE(log.empty()) << k.pin << "/" << k.mode;
    }
}

TEST_F(Gic_test, trigger_mode_reads_back_and_sgis_count_as_level)
{
  Gic *g = ready();
  Fake::cpu.irqs_off = false;
  ASSERT_EQ(g->set_mode(40, 0x1), 0);
  EXPECT_FALSE(Fake::cpu.irqs_off) << "the distributor lock restores the interrupt state";
  EXPECT_TRUE(g->is_edge_triggered(40));
  EXPECT_FALSE(g->is_edge_triggered(41));
  ASSERT_EQ(g->set_mode(40, 0x3), 0);
  EXPECT_FALSE(g->is_edge_triggered(40));

  dist.set(0xc00, 0xffffffff);
  EXPECT_FALSE(g->is_edge_triggered(3));
}

TEST_F(Gic_test, pin_enable_and_end_of_interrupt_registers)
{
  Gic *g = ready();
  g->mask(40);
  g->unmask(40);
  g->mask_and_ack(63);
  g->ack(5);
  g->unmask(31);
  EXPECT_EQ(log, (Log{ D(0x184, 1u << 8), D(0x104, 1u << 8), D(0x184, 1u << 31), C(0x10, 63),
                       C(0x10, 5), D(0x100, 1u << 31) }));
}

TEST_F(Gic_test, per_pin_operations_need_interrupts_masked)
{
  Gic *g = ready();
  Fake::cpu.irqs_off = false;
  for (auto op : { &Gic::mask, &Gic::unmask, &Gic::mask_and_ack })
    {
      try
        {
          (g->*op)(40);
          ADD_FAILURE() << "no assertion";
        }
      catch (Fake::Kernel_stop const &e)
        {
          EXPECT_STREQ(e.what(), "Assertion failed: cpu_lock.test()");
        }
    }
  EXPECT_TRUE(log.empty());
}

// What the log held when a hit handler ran.
Log const *entry_log;
Log log_at_hit;
void record_hit(Irq_base *irq, Mword arg)
{
  log_at_hit = *entry_log;
  Test_irq::count_hit(irq, arg);
}

TEST_F(Gic_test, irq_entry_calls_the_bound_object_and_leaves_the_end_to_it)
{
  Gic *g = ready();
  Test_irq uart;
  uart.set_hit_func(record_hit);
  entry_log = &log;
  ASSERT_TRUE(g->alloc(&uart, 58, false));

  acknowledge_next(58);
  irq_entry_dispatch();
  EXPECT_EQ(uart.hits, std::vector<Mword>{ 0 });
  EXPECT_TRUE(log.empty()) << "ids from 16 on are ended by their handler";
}

TEST_F(Gic_test, irq_entry_ends_an_sgi_before_its_handler_runs)
{
  Gic *g = ready();
  Test_irq ipi;
  ipi.set_hit_func(record_hit);
  entry_log = &log;
  ASSERT_TRUE(g->alloc(&ipi, 2, false));

  acknowledge_next(0x0c02);   // SGI 2 from CPU interface 3
  irq_entry_dispatch();
  EXPECT_EQ(ipi.hits.size(), 1u);
  EXPECT_EQ(log_at_hit, Log{ C(0x10, 0x0c02) });
  EXPECT_EQ(log, Log{ C(0x10, 0x0c02) }) << "ended once";
}

TEST_F(Gic_test, irq_entry_ignores_spurious_ids_and_drops_unbound_ones)
{
  struct Case { uint32_t iar; Log eoi; };
  Case const cases[] = {
    { 1023, {} },
    { 1020, {} },
    { 0x1c00 | 1022, {} },
    { 40, { C(0x10, 40) } },          // nobody bound
    { 0x400 | 700, { C(0x10, 700) } },  // beyond the pins
    { 0x0803, { C(0x10, 0x0803) } },  // unbound SGI: ended once, with its CPU id
  };
  Gic *g = ready();
  Test_irq other;
  ASSERT_TRUE(g->alloc(&other, 41, false));
  for (Case const &k : cases)
    {
      log.clear();
      acknowledge_next(k.iar);
      irq_entry_dispatch();
      EXPECT_EQ(log, k.eoi) << k.iar;
    }
  EXPECT_TRUE(other.hits.empty());
}

TEST_F(Gic_test, acknowledge_ends_sgis_and_returns_the_id)
{
  Gic *g = ready();
  acknowledge_next(0x0401);
  EXPECT_EQ(g->acknowledge(), 1u);
  acknowledge_next(0x0400 | 26);
  EXPECT_EQ(g->acknowledge(), 26u);
  EXPECT_EQ(log, Log{ C(0x10, 0x0401) });
}

TEST_F(Gic_test, per_cpu_pin_accepts_its_own_object_again_on_every_cpu)
{
  Gic *g = ready();
  Test_irq tick, other;
  EXPECT_TRUE(g->alloc(&tick, 26, false));
  EXPECT_TRUE(g->alloc(&tick, 26, false));
  EXPECT_FALSE(g->alloc(&other, 26, false));
  EXPECT_TRUE(g->alloc(&other, 40, false));
  EXPECT_FALSE(g->alloc(&other, 40, false)) << "shared pins are not per CPU";
  EXPECT_EQ(g->irq(26), &tick);
}

TEST_F(Gic_test, routing_and_moving_interrupts_off_a_cpu)
{
  Gic *g = ready();
  dist.scripted[0x800].push_back(0x02020202);
  g->init_ap(1, false);
  log.clear();

  EXPECT_TRUE(g->set_cpu(40, 1));
  EXPECT_FALSE(g->set_cpu(40, 16));
  EXPECT_EQ(log, Log{ D8(0x828, 0x02) });

  dist.bytes[0x800 + 50] = 0x02;
  dist.bytes[0x800 + 7] = 0x02;    // a per-CPU one, as the banked view shows it
  log.clear();
  g->cpu_deinit(1);
  EXPECT_EQ(log, (Log{ D8(0x807, 0x01), D8(0x828, 0x01), D8(0x832, 0x01), C(0x00, 0) }));
}

TEST_F(Gic_test, priority_bytes_and_priority_mask)
{
  Gic *g = ready();
  g->set_priority(45, 0x80);
  g->set_pmr(0xe0);
  EXPECT_EQ(g->get_priority(45), 0x80u);
  EXPECT_EQ(g->get_priority(44), 0xa0u);
  EXPECT_EQ(g->get_pmr(), 0xe0u);
  EXPECT_EQ(g->version(), 2u);
  EXPECT_STREQ(g->chip_type(), "GIC");
  EXPECT_EQ(log, (Log{ D8(0x42d, 0x80), C(0x04, 0xe0) }));
}

TEST_F(Gic_test, init_maps_both_windows_and_sets_up_the_hardware)
{
  Fake_gic_kmem::reset();
  Fake_gic_kmem::dist[4] = 0x04;   // 160 interrupts
  Gic::init();

  using Call = Fake_gic_kmem::Map_call;
  EXPECT_EQ(Fake_gic_kmem::calls, (std::vector<Call>{ { 0x00a02000, 0x2000, false, false, 1, false },
                                                      { 0x00a01000, 0x10000, false, false, 1, false } }));
  ASSERT_NE(Irq_mgr::mgr, nullptr);
  EXPECT_EQ(Irq_mgr::mgr->nr_irqs(), 160u);
  EXPECT_EQ(Fake_gic_kmem::dist[0], 1) << "distributor on";
  EXPECT_EQ(Fake_gic_kmem::dist[0x180 + 4], 0xff) << "shared ones disabled";
  EXPECT_EQ(Fake_gic_kmem::cpu[0], 1) << "interface on";
  EXPECT_EQ(Fake_gic_kmem::cpu[4], 0xf0);
}

TEST_F(Gic_test, init_without_memory_or_mapping_stops_the_kernel)
{
  Fake_gic_kmem::reset();
  Fake_boot_alloc::fail_after = 0;
  EXPECT_THROW(Gic::init(), Fake::Kernel_stop);
  EXPECT_TRUE(Fake_gic_kmem::calls.empty());

  Fake_boot_alloc::reset();
  Fake_gic_kmem::fail = true;
  EXPECT_THROW(Gic::init(), Fake::Kernel_stop);
  EXPECT_EQ(Irq_mgr::mgr, nullptr);
}

} // namespace
