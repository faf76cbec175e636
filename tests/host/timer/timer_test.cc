#include <gtest/gtest.h>
#include "fakes/capture_console.h"
#include "fake_boot_alloc.h"
#include "fake_timer_regs.h"
#include "platform/console/kout.h"
#include "platform/irq/irq_chip_soft.h"
#include "platform/irq/irq_mgr.h"
#include "platform/timer/timer.h"
#include "test_irq.h"

namespace {

using Writes = std::vector<Fake_timer_regs::Write>;

struct Timer_test : ::testing::Test
{
  Capture_console con;

  void SetUp() override
  {
    Fake::reset();
    Fake_timer_regs::reset();
    set_console_output(&con);
  }
  void TearDown() override { set_console_output(nullptr); }

  void boot_at(Mword freq)
  {
    Fake_timer_regs::cntfrq = freq;
    Timer::init(0);
    Timer::speed_up();   // a test may have left it slowed
  }
};

TEST_F(Timer_test, boot_cpu_set_up_reports_frequency_and_programs_the_cpu)
{
  boot_at(62500000);
  EXPECT_EQ(con.text, "ARM generic timer: freq=62500000 interval=62500 cnt=1000\r\n");
  EXPECT_EQ(Timer::frequency(), 62500000u);
  EXPECT_EQ(Timer::interval(), 62500u);
  EXPECT_EQ(Fake_timer_regs::writes,
            (Writes{ { "CNTV_CTL", 0 }, { "CNTHP_CTL", 0 }, { "CNTKCTL", 3 },
                     { "CNTHCTL", 1 },   // user reads of the physical counter not trapped
                     { "CNTVOFF", 0 } }));
}

TEST_F(Timer_test, set_up_waits_until_the_counter_runs)
{
  boot_at(62500000);
  Fake_timer_regs::count_reads = 0;
  Fake_timer_regs::frozen_reads = 50;
  Timer::init(1);
  EXPECT_EQ(Fake_timer_regs::count_reads, 52u) << "50 reads of a standing counter, then it moved";
}

struct Scaler_case
{
  Mword freq;
  Mword interval;
  Scaler ns, us, to_cnt;
  Unsigned64 us_of_1s, ns_of_1s, cnt_of_1ms;
  Unsigned64 ns_of_2_40;   // 2^40 counts: the product needs more than 64 bits
};

TEST_F(Timer_test, scalers_at_the_boards_and_a_24_mhz_frequency)
{
  Scaler_case const cases[] = {
    { 62500000, 62500, { 2147483648u, 5 }, { 68719476, 0 }, { 4194304000u, 6 },
      999999, 1000000000, 62500, 17592186044416ull },
    { 24000000, 24000, { 2796202666u, 6 }, { 178956970, 0 }, { 3221225472u, 5 },
      999999, 999999999, 24000, 45812984479744ull },
  };
  for (Scaler_case const &k : cases)
    {
      boot_at(k.freq);
      EXPECT_EQ(Timer::interval(), k.interval) << k.freq;
      EXPECT_EQ(Timer::cnt_to_ns_scaler().mult, k.ns.mult) << k.freq;
      EXPECT_EQ(Timer::cnt_to_ns_scaler().shift, k.ns.shift) << k.freq;
      EXPECT_EQ(Timer::cnt_to_us_scaler().mult, k.us.mult) << k.freq;
      EXPECT_EQ(Timer::cnt_to_us_scaler().shift, k.us.shift) << k.freq;
      EXPECT_EQ(Timer::us_to_cnt_scaler().mult, k.to_cnt.mult) << k.freq;
      EXPECT_EQ(Timer::us_to_cnt_scaler().shift, k.to_cnt.shift) << k.freq;

      EXPECT_EQ(Timer::cnt_to_us(k.freq), k.us_of_1s) << k.freq;
      EXPECT_EQ(Timer::cnt_to_ns(k.freq), k.ns_of_1s) << k.freq;
      EXPECT_EQ(Timer::us_to_cnt(1000), k.cnt_of_1ms) << k.freq;
      EXPECT_EQ(Timer::us_to_cnt(1000000), Unsigned64(k.freq)) << k.freq;
      EXPECT_EQ(Timer::cnt_to_ns(Unsigned64(1) << 40), k.ns_of_2_40) << k.freq;
      EXPECT_EQ(Timer::cnt_to_us(0), 0u);
    }
}

TEST_F(Timer_test, scaler_keeps_all_96_bits_of_the_product)
{
  // Expected values from arbitrary-precision arithmetic, (v * mult) >> (32 - shift)
  // truncated to 64 bits.
  struct Case { Scaler s; Unsigned64 v, result; };
  Case const cases[] = {
    { { 0xffffffffu, 0 }, ~Unsigned64(0), 0xfffffffeffffffffull },
    { { 0xffffffffu, 0 }, 12345, 12344 },
    { { 0x80000000u, 5 }, (Unsigned64(1) << 63) + 12345, 0x30390 },   // wraps past bit 63
    { { 2796202666u, 6 }, 0x123456789abcdefull, 0x2f684bd9e26af34full },
  };
  for (Case const &k : cases)
    EXPECT_EQ(k.s.apply(k.v), k.result) << std::hex << k.v;
}

TEST_F(Timer_test, missing_generic_timer_is_fatal)
{
  Fake_timer_regs::id_pfr1 = 0x00001011;
  try
    {
      Timer::init(0);
      FAIL() << "no panic";
    }
  catch (Fake::Kernel_stop const &e)
    {
      EXPECT_STREQ(e.what(), "Panic: CPU does not support the ARM generic timer");
    }
  EXPECT_TRUE(Fake_timer_regs::writes.empty());
  Fake_timer_regs::id_pfr1 = 0x00021011;   // some other value in the field
  EXPECT_THROW(Timer::init(0), Fake::Kernel_stop);
}

TEST_F(Timer_test, zero_frequency_fails_after_the_report)
{
  Fake_timer_regs::cntfrq = 0;
  try
    {
      Timer::init(0);
      FAIL() << "no assertion";
    }
  catch (Fake::Kernel_stop const &e)
    {
      EXPECT_STREQ(e.what(), "Assertion failed: _freq0");
    }
  EXPECT_EQ(con.text, "ARM generic timer: freq=0 interval=0 cnt=1000\r\n");
  boot_at(62500000);   // leave a usable timer for the other tests
}

TEST_F(Timer_test, further_cpu_keeps_the_boot_frequency_and_only_warns)
{
  boot_at(62500000);
  con.text.clear();
  Fake_timer_regs::writes.clear();

  Timer::init(1);
  EXPECT_EQ(con.text, "");
  Fake_timer_regs::cntfrq = 24000000;
  Timer::init(2);
  EXPECT_EQ(con.text, "Different frequency on AP CPUs");
  EXPECT_EQ(Timer::frequency(), 62500000u);
  EXPECT_EQ(Timer::interval(), 62500u);
  Writes per_cpu{ { "CNTV_CTL", 0 }, { "CNTHP_CTL", 0 }, { "CNTKCTL", 3 }, { "CNTHCTL", 1 },
                  { "CNTVOFF", 0 } };
  Writes twice = per_cpu;
  twice.insert(twice.end(), per_cpu.begin(), per_cpu.end());
  EXPECT_EQ(Fake_timer_regs::writes, twice);
}

TEST_F(Timer_test, next_tick_is_one_interval_after_the_current_count)
{
  boot_at(24000000);
  Fake_timer_regs::writes.clear();
  Fake_timer_regs::count = 5000000000ull;
  Timer::arm_next_tick();
  EXPECT_EQ(Fake_timer_regs::writes,
            (Writes{ { "CNTHP_CVAL", 5000024000ull }, { "CNTHP_CTL", 1 } }));
}

TEST_F(Timer_test, slow_down_stretches_the_tick_once_per_stay)
{
  boot_at(24000000);
  Timer::slow_down();
  Timer::slow_down();
  EXPECT_EQ(Timer::interval(), 240000u);
  Timer::speed_up();
  EXPECT_EQ(Timer::interval(), 24000u);
  Timer::speed_up();
  EXPECT_EQ(Timer::interval(), 24000u);
}

TEST_F(Timer_test, tick_constants)
{
  EXPECT_EQ(Timer::irq(), 26u);
  EXPECT_EQ(Timer::irq_mode(), 3u);
}

// A manager whose only chip records what the tick's attach does.
struct One_chip_mgr : Irq_mgr
{
  explicit One_chip_mgr(Test_chip *c) : c(c) {}
  Chip_pin chip(Mword irq) const override { return { c, irq }; }
  Mword nr_irqs() const override { return c->nr_pins(); }
  Test_chip *c;
};

TEST_F(Timer_test, tick_object_attaches_to_irq_26_and_sets_its_mode)
{
  Fake_boot_alloc::reset();
  Irq_chip_soft::construct_global();
  Test_irq tick;
  Irq_mgr::mgr = nullptr;
  EXPECT_FALSE(Timer::attach_tick_irq(&tick)) << "no interrupt controller yet";

  Test_chip chip(32);
  One_chip_mgr mgr(&chip);
  Irq_mgr::mgr = &mgr;
  ASSERT_TRUE(Timer::attach_tick_irq(&tick));
  EXPECT_EQ(tick.chip(), &chip);
  EXPECT_EQ(tick.pin(), 26u);
  EXPECT_TRUE(tick.modes.empty()) << "attached without init";
  EXPECT_EQ(chip.calls, std::vector<std::string>{ "set_mode 3 26" });
  EXPECT_EQ(tick.hit_func(), &Test_irq::count_hit) << "the caller's handler stays";

  Test_irq other;
  EXPECT_FALSE(Timer::attach_tick_irq(&other));
  Irq_mgr::mgr = nullptr;
}

} // namespace
