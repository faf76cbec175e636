#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fake_console.h"
#include "fake_cp15.h"
#include "platform/console/kout.h"
#include "platform/cpu/core_setup.h"
#include "platform/cpu/cpu.h"

extern "C" char hyp_vector_table[];

namespace {

using Log = std::vector<std::string>;

struct Cpu_test : ::testing::Test
{
  Fake_console con;
  void SetUp() override
  {
    Fake::reset();
    Fake::reset_cp15();
    set_console_output(&con);
  }
  void TearDown() override { set_console_output(nullptr); }
};

TEST_F(Cpu_test, core_table_sets_only_the_missing_coherency_bits)
{
  struct Case { Mword midr; Mword actlr; Unsigned64 cpuectlr; Log log; };
  Case const cases[] = {
    // Cortex-A7 of any variant and revision: SMP only.
    { 0x410fc075, 0x00, 0, { "dcache clean", "actlr=40" } },
    { 0x413fc070, 0x00, 0, { "dcache clean", "actlr=40" } },
    { 0x410fc07f, 0x01, 0, { "dcache clean", "actlr=41" } },     // other bits kept
    { 0x410fc075, 0x40, 0, {} },                                  // already set: no clean
    // Cortex-A9: SMP and maintenance broadcast; one missing bit is enough.
    { 0x410fc090, 0x00, 0, { "dcache clean", "actlr=41" } },
    { 0x412fc09a, 0x40, 0, { "dcache clean", "actlr=41" } },
    { 0x410fc0f4, 0x41, 0, {} },                                  // Cortex-A15, complete
    // ARMv8 cores: SMPEN in the 64-bit CPUECTLR, upper half kept.
    { 0x410fd034, 0x00, 0x100000000ull, { "dcache clean", "cpuectlr=100000040" } },
    { 0x411fd082, 0x00, 0x40, {} },
    // Not in the table: left as it is.
    { 0x410fc080, 0x00, 0, {} },                                  // Cortex-A8
    { 0x4107c070, 0x00, 0, {} },                                  // other architecture field
    { 0x510fc070, 0x00, 0, {} },                                  // other implementer
  };
  for (Case const &k : cases)
    {
      Fake::reset_cp15();
      Fake::cp15.actlr = k.actlr;
      Fake::cp15.cpuectlr = k.cpuectlr;
      Core_setup::apply(k.midr);
      EXPECT_EQ(Fake::cp15.log, k.log) << std::hex << k.midr;
    }
}

TEST_F(Cpu_test, early_init_sets_vectors_first_and_ends_with_clean_caches)
{
  Cpu::early_init();
  EXPECT_EQ(Fake::cp15.log, (Log{ "hvbar", "hyp masked", "sctlr=10c5387d", "dcache clean",
                                  "actlr=40", "icache inv", "dcache clean+inv" }));
  EXPECT_EQ(Fake::cp15.hvbar, reinterpret_cast<Mword>(hyp_vector_table));
  EXPECT_EQ(Cpu::sctlr_template, 0x10c5387du);
}

TEST_F(Cpu_test, misaligned_hyp_vectors_stop_the_kernel)
{
  try
    {
      Cpu::set_hyp_vectors(hyp_vector_table + 4);
      FAIL() << "no assertion";
    }
  catch (Fake::Kernel_stop const &e)
    {
      EXPECT_EQ(std::string(e.what()),
                "Assertion failed: !(reinterpret_cast<Mword>(hyp_vector_base) & 31)");
    }
  EXPECT_TRUE(Fake::cp15.log.empty());
}

TEST_F(Cpu_test, init_reads_the_identification_and_configures_hyp_mode)
{
  Fake::cpu.mpidr = 0x80000102;
  Cpu c(0);
  c.init(false, true);

  EXPECT_EQ(c.phys_id(), 0x102u);
  EXPECT_EQ(c.id_pfr1(), 0x11011u);
  EXPECT_EQ(c.id_dfr0(), 0x02010555u);
  EXPECT_EQ(c.id_mmfr(3), 0x02102211u);
  EXPECT_EQ(Cpu::boot_cpu(), &c);
  EXPECT_TRUE(Cpu::present_mask() & 1);
  EXPECT_TRUE(Cpu::online_mask() & 1);

  // The PMU version 2 of this core leaves the guest's counter number to HDCR.
  EXPECT_EQ(Fake::cp15.log, (Log{ "vtcr=80003540", "hvbar", "hdcr=80f64", "sctlr=c50878",
                                  "hcr=e78103f", "hstr=39f6f", "hcptr=1033ff" }));
}

TEST_F(Cpu_test, a_further_cpu_is_not_marked_by_its_init)
{
  Cpu boot(0);
  boot.init(false, true);
  Mword present = Cpu::present_mask(), online = Cpu::online_mask();
  Cpu other(5);
  other.init(false, false);
  EXPECT_EQ(Cpu::boot_cpu(), &boot);
  EXPECT_EQ(Cpu::present_mask(), present);
  EXPECT_EQ(Cpu::online_mask(), online);
  // Its own start marks it, adding to what is there.
  Cpu::mark_present(5);
  Cpu::mark_online(5);
  EXPECT_EQ(Cpu::present_mask(), present | (1u << 5));
  EXPECT_EQ(Cpu::online_mask(), online | (1u << 5));
}

TEST_F(Cpu_test, hdcr_counter_number_by_monitor_version)
{
  struct Case { unsigned version; Mword pmcr; Mword hdcr; Mword expected; };
  Case const cases[] = {
    { 0, 0x41072000, 0x00000004, 0x80f64 },    // no unit: HDCR keeps its number
    { 2, 0x41073000, 0x00000003, 0x80f63 },
    { 3, 0x41073000, 0x00000003, 0x80f66 },    // from PMCR
    { 14, 0x4107f800, 0x00000000, 0x80f7f },
    { 15, 0x41073000, 0xffffffe2, 0x80f62 },   // only HDCR's number bits
  };
  for (Case const &k : cases)
    EXPECT_EQ(Cpu::hdcr_value(k.version << 24, k.pmcr, k.hdcr), k.expected) << k.version;
}

TEST_F(Cpu_test, boot_infos_show_the_cache_config_and_the_id_registers)
{
  Cpu boot(0);
  boot.init(false, true);
  Cpu::print_boot_infos();
  EXPECT_EQ(con.accepted,
            "Cache config: ON\r\n"
            "CPU0: ID_PFR[01]:  00001131 00011011 ID_[DA]FR0: 02010555 00000000\r\n"
            "      ID_MMFR[04]: 10101105 40000000 01240000 02102211\r\n");
}

TEST_F(Cpu_test, a_further_cpu_prints_its_line_only_when_it_differs)
{
  Cpu boot(0);
  boot.init(false, true);

  Cpu same(1);
  same.init(false, false);
  same.print_infos();
  boot.print_infos();
  EXPECT_EQ(con.accepted, "");

  // The second line stays under the first for two-digit CPU numbers too.
  struct Case { unsigned number; char const *text; };
  Case const cases[] = {
    { 9, "CPU9: ID_PFR[01]:  00001131 00011011 ID_[DA]FR0: 02010555 00000001\r\n"
         "      ID_MMFR[04]: 10101105 40000000 01240000 02102211\r\n" },
    { 12, "CPU12: ID_PFR[01]:  00001131 00011011 ID_[DA]FR0: 02010555 00000001\r\n"
          "       ID_MMFR[04]: 10101105 40000000 01240000 02102211\r\n" },
  };
  Fake::cp15.id_afr0 = 1;
  for (Case const &k : cases)
    {
      con.accepted.clear();
      Cpu c(k.number);
      c.init(false, false);
      c.print_infos();
      EXPECT_EQ(con.accepted, k.text);
    }

  // Any one of the eight registers makes the difference.
  Fake::cp15.id_afr0 = 0;
  Fake::cp15.id_mmfr[2] = 0x01230000;
  con.accepted.clear();
  Cpu mm(2);
  mm.init(false, false);
  mm.print_infos();
  EXPECT_NE(con.accepted.find("CPU2: "), std::string::npos);
}

} // namespace
