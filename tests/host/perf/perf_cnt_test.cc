#include <gtest/gtest.h>
#include <string>
#include "fake_cp15.h"
#include "fake_tbuf.h"
#include "fakes/fakes.h"
#include "platform/cpu/cpu.h"
#include "platform/perf/perf_cnt.h"

namespace {

struct Perf_cnt_test : ::testing::Test
{
  void SetUp() override
  {
    Fake::reset();
    Fake::reset_cp15();
    Fake::reset_tbuf();
    Fake::cp15.evtyper[31] = 0xf0000123;   // cycle filter: no mode counted
  }

  // The unit of a core with this monitor version, MIDR and number of counters.
  static void start(unsigned version, unsigned counters, Mword midr = 0x410fc075)
  {
    Fake::cp15.id_dfr0 = (Fake::cp15.id_dfr0 & 0x00ffffff) | Mword(version) << 24;
    Fake::cp15.midr = midr;
    Fake::cp15.pmcr = 0x41000000 | Mword(counters) << 11;
    Cpu c(0);
    c.init(false, true);
    Fake::cp15.log.clear();
    Perf_cnt::init(c);
  }

  struct Info
  {
    bool ok;
    std::string mode, name;
    Mword event, user, kernel, edge;
  };
  static Info info(Mword n)
  {
    char const *mode = nullptr, *name = nullptr;
    Info i{};
    i.user = i.kernel = i.edge = 0xffff;
    i.ok = Perf_cnt::get_counter_info(n, &mode, &name, &i.event, &i.user, &i.kernel, &i.edge);
    if (mode) i.mode = mode;
    if (name) i.name = name;
    return i;
  }
};

TEST_F(Perf_cnt_test, init_switches_on_every_counter_and_counts_hyp_cycles)
{
  start(2, 4);                              // QEMU's Cortex-A7
  EXPECT_EQ(Perf_cnt::num_counters(), 4);
  EXPECT_EQ(Fake::cp15.log,
            (std::vector<std::string>{ "pmcr=7", "pmcntenset=8000000f", "pmuserenr=0" }));
  EXPECT_EQ(Fake::cp15.evtyper[31], 0x08000123u);
  EXPECT_EQ(Fake::cp15.missing_counter_accesses, 0u);
  EXPECT_STREQ(Perf_cnt::perf_type(), "ACor");
}

TEST_F(Perf_cnt_test, unit_used_by_monitor_version_or_core)
{
  struct Case { unsigned version; Mword midr; int counters; bool filter; };
  Case const cases[] = {
    { 0, 0x410fc075, 0, false },     // none reported
    { 15, 0x410fc075, 0, false },    // not a usable architecture version
    { 1, 0x410fc075, 6, false },     // version 1 has no cycle filter
    { 2, 0x410fc075, 6, true },
    { 14, 0x410fc075, 6, true },
    { 0, 0x413fc092, 6, false },     // Cortex-A9 without a reported version
    { 15, 0x410fc090, 6, false },
  };
  for (Case const &k : cases)
    {
      Fake::reset_cp15();
      Fake::cp15.evtyper[31] = 0xf0000123;
      start(k.version, 6, k.midr);
      EXPECT_EQ(Perf_cnt::num_counters(), k.counters) << k.version << " " << std::hex << k.midr;
      EXPECT_EQ(Fake::cp15.evtyper[31] == 0x08000123u, k.filter) << k.version;
      EXPECT_EQ(Fake::cp15.log.empty(), k.counters == 0) << k.version;
    }
}

TEST_F(Perf_cnt_test, readers_fall_back_to_the_cycle_counter)
{
  start(2, 1);
  Fake::cp15.evcntr[0] = 111;
  Fake::cp15.pmccntr = 999;
  EXPECT_EQ(Perf_cnt::read_counter(0), 111u);
  EXPECT_EQ(Perf_cnt::read_counter(1), 999u);
  EXPECT_EQ(Perf_cnt::read_counter(7), 999u);
  EXPECT_EQ(Perf_cnt::read_counter0(), 111u);
  EXPECT_EQ(Perf_cnt::read_counter1(), 999u);
  EXPECT_EQ(Perf_cnt::read_cycle_counter(), 999u);
  EXPECT_EQ(Perf_cnt::read_event_type(1), 0u);
  EXPECT_EQ(Fake::cp15.missing_counter_accesses, 0u);
}

TEST_F(Perf_cnt_test, without_a_unit_every_reader_is_zero)
{
  start(0, 4);
  Fake::cp15.evcntr[0] = 111;
  Fake::cp15.evtyper[0] = 0x11;
  Fake::cp15.pmccntr = 999;
  EXPECT_EQ(Perf_cnt::read_counter(0), 0u);
  EXPECT_EQ(Perf_cnt::read_counter(5), 0u);
  EXPECT_EQ(Perf_cnt::read_counter0(), 0u);
  EXPECT_EQ(Perf_cnt::read_counter1(), 0u);
  EXPECT_EQ(Perf_cnt::read_cycle_counter(), 0u);
  EXPECT_EQ(Perf_cnt::read_event_type(0), 0u);
  EXPECT_FALSE(info(0).ok);
  EXPECT_FALSE(Perf_cnt::setup_event(0, 0x11));
  EXPECT_EQ(Fake::perf_read[0], nullptr);
}

TEST_F(Perf_cnt_test, counter_info_names_the_event)
{
  start(2, 4);
  Fake::cp15.evtyper[0] = 0x11;
  Fake::cp15.evtyper[1] = 0x12345;
  Info i = info(0);
  EXPECT_TRUE(i.ok);
  EXPECT_EQ(i.mode, "on");
  EXPECT_EQ(i.name, "e11");
  EXPECT_EQ(i.event, 0x11u);
  EXPECT_EQ(i.user + i.kernel + i.edge, 0u);

  i = info(1);                               // the name keeps the low 12 bits
  EXPECT_EQ(i.name, "e345");
  EXPECT_EQ(i.event, 0x12345u);

  EXPECT_FALSE(info(2).ok);
  EXPECT_EQ(info(0).name, "e11") << "each counter has its own name buffer";
}

TEST_F(Perf_cnt_test, counter_info_of_a_counter_the_unit_lacks)
{
  start(2, 1);
  Info i = info(1);
  EXPECT_TRUE(i.ok);
  EXPECT_EQ(i.event, 0u);
  EXPECT_EQ(i.name, "e0");
  EXPECT_EQ(Fake::cp15.missing_counter_accesses, 0u);
}

TEST_F(Perf_cnt_test, setup_event_programs_the_counter_and_hooks_the_trace)
{
  start(2, 4);
  EXPECT_TRUE(Perf_cnt::setup_event(1, 0x08));
  EXPECT_EQ(Fake::cp15.evtyper[1], 0x08u);
  ASSERT_NE(Fake::perf_read[1], nullptr);
  Fake::cp15.evcntr[1] = 42;
  EXPECT_EQ(Fake::perf_read[1](), 42u);
  EXPECT_EQ(Fake::perf_read[0], nullptr);

  EXPECT_TRUE(Perf_cnt::setup_event(0, 0x11));
  Fake::cp15.evcntr[0] = 7;
  EXPECT_EQ(Fake::perf_read[0](), 7u);

  EXPECT_FALSE(Perf_cnt::setup_event(2, 0x11));
  EXPECT_EQ(Fake::cp15.evtyper[2], 0u);
}

TEST_F(Perf_cnt_test, setup_event_refuses_a_counter_the_unit_lacks)
{
  start(2, 1);
  EXPECT_FALSE(Perf_cnt::setup_event(1, 0x11));
  EXPECT_EQ(Fake::cp15.missing_counter_accesses, 0u);
  EXPECT_EQ(Fake::perf_read[1], nullptr);
  EXPECT_TRUE(Perf_cnt::setup_event(0, 0x11));
}

} // namespace
