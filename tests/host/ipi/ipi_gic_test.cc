// The IPIs on a GIC with fake registers: what a send writes to the distributor, how
// the four objects are attached, and which handler an acknowledged SGI reaches.
#include <gtest/gtest.h>
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "fake_boot_alloc.h"
#include "fake_gic_regs.h"
#include "host_env.h"
#include "core/ipi/ipi.h"
#include "core/ipi/ipi_irqs.h"
#include "platform/console/kout.h"
#include "platform/gic/gic.h"
#include "platform/irq/irq_chip_soft.h"
#include "platform/irq/irq_entry.h"

namespace {

enum : Mword { Gicd_sgir = 0xf00, Gicc_iar = 0x0c };

struct Ipi_gic_test : ::testing::Test
{
  std::vector<Gic_access> log;
  Fake_gic_regs dist{ 'd', log };
  Fake_gic_regs cpu{ 'c', log };
  Capture_console con;
  Gic_mgr *mgr = nullptr;
  alignas(Ipi_irqs) unsigned char irqs_storage[sizeof(Ipi_irqs)];

  void SetUp() override
  {
    Fake::reset();
    Fake_boot_alloc::reset();
    Ipi_host::reset();
    Irq_chip_soft::construct_global();
    set_console_output(&con);
    Irq_mgr::mgr = nullptr;
    Gic::gic_chip = Gic::ipi_chip = nullptr;
    Ipi_stat::cpu(Cpu_number::boot_cpu()) = Ipi_stat{};
  }

  void TearDown() override
  {
    set_console_output(nullptr);
    Irq_entry::set_handler(Irq_entry::invalid_handler);
    if (mgr)
      mgr->~Gic_mgr();
    ::operator delete(mgr);
  }

  // A 64-interrupt GIC whose ITARGETSR0 reads `targets` (this CPU's target byte).
  Gic *set_up(uint32_t targets = 0x01010101)
  {
    dist.set(0x004, 0x1);
    dist.set(0x800, targets);
    mgr = new (::operator new(sizeof(Gic_mgr))) Gic_mgr(dist, cpu);
    mgr->set_up();
    log.clear();
    Fake::cpu.irqs_off = true;
    return mgr->gic();
  }

  Ipi_irqs *build() { return new (irqs_storage) Ipi_irqs(); }

  std::vector<uint32_t> sgir_writes() const
  {
    std::vector<uint32_t> v;
    for (auto const &a : log)
      if (a.block == 'd' && a.reg == Gicd_sgir)
        v.push_back(a.value);
    return v;
  }
};

TEST_F(Ipi_gic_test, send_writes_the_sgi_with_the_targets_word_and_counts_it)
{
  struct Case { uint32_t targets; Ipi::Type ipi; uint32_t sgir; };
  Case const cases[] = {
    { 0x01010101, Ipi::Request, 0x00010002 },
    { 0x01010101, Ipi::Debug, 0x00010003 },
    { 0x04040404, Ipi::Request, 0x00040002 },   // this CPU is interface 2
    { 0x80808080, Ipi::Global_request, 0x00800001 },
  };
  for (Case const &c : cases)
    {
      TearDown();
      mgr = nullptr;
      SetUp();
      set_up(c.targets);
      Ipi::send(Cpu_number::boot_cpu(), c.ipi);
      EXPECT_EQ(sgir_writes(), std::vector<uint32_t>{ c.sgir }) << std::hex << c.sgir;
      EXPECT_EQ(log.size(), 1u) << "one distributor write per IPI";
      EXPECT_EQ(Ipi_stat::cpu(Cpu_number::boot_cpu()).sent, 1u);
      EXPECT_EQ(Ipi_stat::cpu(Cpu_number::boot_cpu()).rcvd, 0u);
    }
}

TEST_F(Ipi_gic_test, sent_counts_every_send_and_wraps)
{
  set_up();
  Ipi_stat::cpu(Cpu_number::boot_cpu()).sent = 0xfffffffe;
  for (int i = 0; i < 3; ++i)
    Ipi::send(Cpu_number::boot_cpu(), Ipi::Request);
  EXPECT_EQ(sgir_writes().size(), 3u);
  EXPECT_EQ(Ipi_stat::cpu(Cpu_number::boot_cpu()).sent, 1u);
}

TEST_F(Ipi_gic_test, objects_are_attached_at_their_numbers_and_only_the_timer_stays_masked)
{
  Gic *g = set_up();
  Ipi_irqs *i = build();

  struct Want { Ipi_irq *irq; Mword number; Irq_base::Hit_func hit; bool enabled; };
  Want const want[] = {
    { &i->glbl_remote_rq_ipi, 1, &Thread_ipi::serve_global_request_ipi, true },
    { &i->remote_rq_ipi, 2, &Thread_ipi::serve_request_ipi, true },
    { &i->debug_ipi, 3, &Thread_ipi::serve_debug_ipi, true },
    { &i->timer_ipi, 4, &Thread_ipi::serve_timer_ipi, false },
  };
  for (Want const &w : want)
    {
      EXPECT_EQ(g->irq(w.number), w.irq) << w.number;
      EXPECT_EQ(w.irq->chip(), g) << w.number;
      EXPECT_EQ(w.irq->pin(), w.number);
      EXPECT_EQ(w.irq->hit_func(), w.hit) << w.number;
      EXPECT_EQ(w.irq->enabled(), w.enabled) << w.number;
    }
  // init false: the SGIs' enable, trigger and priority registers stay as the GIC's
  // per-CPU set-up left them.
  EXPECT_EQ(log, std::vector<Gic_access>{});
}

TEST_F(Ipi_gic_test, each_failed_attach_stops_with_its_own_text)
{
  struct Case { Mword taken; char const *text; };
  Case const cases[] = {
    { 2, "Irq_mgr::mgr->gsi_attach(&remote_rq_ipi, Ipi::Request, false)" },
    { 1, "Irq_mgr::mgr->gsi_attach(&glbl_remote_rq_ipi, Ipi::Global_request, false)" },
    { 3, "Irq_mgr::mgr->gsi_attach(&debug_ipi, Ipi::Debug, false)" },
    { 4, "Irq_mgr::mgr->gsi_attach(&timer_ipi, Ipi::Timer, false)" },
  };
  struct Other : Irq_base
  {
    Other() : Irq_base(nullptr) {}
    void switch_mode(bool) override {}
  };
  for (Case const &c : cases)
    {
      TearDown();
      mgr = nullptr;
      SetUp();
      Gic *g = set_up();
      // A pin that another object holds refuses the IPI object.
      Other squatter;
      ASSERT_TRUE(g->alloc(&squatter, c.taken, false));
      try
        {
          build();
          ADD_FAILURE() << "no stop for " << c.taken;
        }
      catch (Fake::Kernel_stop const &s)
        {
          EXPECT_EQ(std::string(s.what()), std::string("Assertion failed: ") + c.text);
        }
    }
}

TEST_F(Ipi_gic_test, no_interrupt_manager_is_the_first_attach_failing)
{
  try
    {
      build();
      ADD_FAILURE();
    }
  catch (Fake::Kernel_stop const &s)
    {
      EXPECT_STREQ(s.what(),
                   "Assertion failed: Irq_mgr::mgr->gsi_attach(&remote_rq_ipi, Ipi::Request, false)");
    }
}

TEST_F(Ipi_gic_test, a_self_sent_sgi_is_ended_and_reaches_its_handler)
{
  Gic *g = set_up();
  Ipi_irqs *i = build();
  struct Case { uint32_t iar; char const *handler; Irq_base *irq; };
  Case const cases[] = {
    { 1, "global", &i->glbl_remote_rq_ipi },
    { 2, "request", &i->remote_rq_ipi },
    { 3, "debug", &i->debug_ipi },
    { 4, "timer", &i->timer_ipi },
  };
  for (Case const &c : cases)
    {
      log.clear();
      Ipi_host::hits.clear();
      cpu.scripted[Gicc_iar].push_back(c.iar);
      g->handle_irq();
      ASSERT_EQ(Ipi_host::hits.size(), 1u) << c.handler;
      EXPECT_STREQ(Ipi_host::hits[0].handler, c.handler);
      EXPECT_EQ(Ipi_host::hits[0].irq, c.irq);
      EXPECT_EQ(Ipi_host::hits[0].arg, 0u);
      EXPECT_EQ(log, (std::vector<Gic_access>{ { 'c', 0x10, c.iar, 32 } })) << "end of interrupt first";
    }
}

} // namespace
