// The further CPUs' start: numbers in the order CPUs pass the start lock, a CPU
// coming back keeps its number without running constructors again, a CPU without a
// per-CPU area is disabled, and the trampoline data the boot CPU leaves.
#include <gtest/gtest.h>
#include <map>
#include <vector>
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "platform/console/kout.h"
#include "platform/startup/app_cpu.h"

namespace {

struct Fake_areas : App_cpu::Cpu_areas
{
  std::map<unsigned, Mword> ids;    // CPUs with an area, and their affinity
  std::vector<unsigned> ctor_runs;
  unsigned alloc_budget = 16;
  Mword next_id = 0;                // what the CPU being set up will record

  bool has_area(Cpu_number c) override { return ids.count(c.value()); }
  Mword phys_id(Cpu_number c) override { return ids.at(c.value()); }
  bool alloc(Cpu_number c) override
  {
    if (!alloc_budget)
      return false;
    --alloc_budget;
    ids[c.value()] = next_id;
    return true;
  }
  void run_early_ctors(Cpu_number c) override { ctor_runs.push_back(c.value()); }
};

class App_cpu_test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Fake::reset();
    set_console_output(&con);
    areas.ids[0] = 0x000;   // the boot CPU
  }
  void TearDown() override { set_console_output(nullptr); }

  App_cpu::Start arrive(Mword phys_id)
  {
    areas.next_id = phys_id;
    return numbering.assign(areas, phys_id);
  }

  Capture_console con;
  Fake_areas areas;
  App_cpu::Numbering numbering;
};

TEST_F(App_cpu_test, numbers_in_arrival_order_and_resume_keeps_them)
{
  App_cpu::Start s1 = arrive(0x102);
  App_cpu::Start s2 = arrive(0x101);
  EXPECT_EQ(s1.cpu.value(), 1u);
  EXPECT_EQ(s2.cpu.value(), 2u);
  EXPECT_TRUE(s1.ok && s2.ok);
  EXPECT_FALSE(s1.resume || s2.resume);
  EXPECT_EQ(areas.ctor_runs, (std::vector<unsigned>{ 1, 2 }));

  App_cpu::Start back = arrive(0x102);
  EXPECT_EQ(back.cpu.value(), 1u);
  EXPECT_TRUE(back.resume);
  EXPECT_EQ(areas.ctor_runs.size(), 2u);   // no constructors again
  EXPECT_EQ(numbering.handed_out(), 2u);
  EXPECT_TRUE(con.text.empty());
}

TEST_F(App_cpu_test, a_cpu_without_an_area_is_disabled)
{
  areas.alloc_budget = 0;
  App_cpu::Start s = arrive(0x101);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(con.text, "CPU allocation failed for CPU1, disabling CPU.\r\n");   // the console adds the CR
  EXPECT_TRUE(areas.ctor_runs.empty());
}

TEST_F(App_cpu_test, the_boot_cpu_coming_through_is_a_kernel_fault)
{
  EXPECT_THROW(arrive(0x000), Fake::Kernel_stop);
}

TEST_F(App_cpu_test, clock_warning_above_a_year)
{
  App_cpu::check_clock(0x1cae8c13dfffull, Cpu_number(1));
  EXPECT_TRUE(con.text.empty());
  App_cpu::check_clock(0x1cae8c13e000ull, Cpu_number(3));
  EXPECT_EQ(con.text, "\r\n\033[31mKERNEL\033[m: Warning: System clock initialized to 31536000000000 on CPU3\r\n");
}

TEST_F(App_cpu_test, trampoline_data_and_start_lock)
{
  App_cpu::Trampoline_data d = {};
  d.start_lock = App_cpu::Trampoline_data::Lock_held;
  App_cpu::fill_trampoline(&d, 0x10c5387d, 0x80100000);
  EXPECT_EQ(d.sctlr, 0x10c5387du);
  EXPECT_EQ(d.ptab_phys, 0x80100000u);
  EXPECT_EQ(d.dacr, 0x55555555u);
  EXPECT_EQ(d.htcr, 0x80003500u);
  EXPECT_EQ(d.hmair, 0x00ff4400u);
  EXPECT_EQ(d.start_lock, Mword(App_cpu::Trampoline_data::Lock_held));   // untouched
  App_cpu::release_start_lock(&d);
  EXPECT_EQ(d.start_lock, 0u);
}

} // namespace
