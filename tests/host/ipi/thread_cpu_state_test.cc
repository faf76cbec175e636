// The thread module's per-CPU trap state, the IPI statistics line and the trace
// formatters.
#include <gtest/gtest.h>
#include <string>
#include "fakes/fakes.h"
#include "host_env.h"
#include "core/ipi/ipi.h"
#include "core/ipi/tb_entry_thread.h"
#include "core/ipi/thread_cpu_state.h"
#include "platform/per_cpu/per_cpu_data.h"

namespace {

struct Thread_cpu_state_test : ::testing::Test
{
  alignas(4096) unsigned char block[4096];

  void SetUp() override
  {
    Fake::reset();
    Ipi_host::reset();
    Per_cpu_data::reset_for_test();
  }
};

TEST_F(Thread_cpu_state_test, boot_cpu_gets_the_end_of_its_block_as_debug_stack)
{
  Ipi_host::stack_blocks = { block };
  unsigned before = Per_cpu_data::ctor_count();
  Thread_cpu_state::init_boot_cpu();
  EXPECT_EQ(Thread_cpu_state::debug_stack_top(Cpu_number::boot_cpu()),
            reinterpret_cast<Address>(block) + 4096);
  EXPECT_EQ(Thread_cpu_state::nesting(Cpu_number::boot_cpu()), 0u);
  // The nesting counter's and the debug stack's, for every further CPU.
  EXPECT_EQ(Per_cpu_data::ctor_count(), before + 2);
}

TEST_F(Thread_cpu_state_test, the_no_cpu_area_takes_no_block)
{
  Ipi_host::stack_blocks = { block, block };
  Thread_cpu_state::init_boot_cpu();
  Per_cpu_data::set_late_ctor_mark();
  Per_cpu_data::run_early_ctors(Cpu_number::nil());   // shares the boot copy here
  EXPECT_EQ(Ipi_host::stack_blocks.size(), 1u);
  EXPECT_EQ(Thread_cpu_state::debug_stack_top(Cpu_number::boot_cpu()),
            reinterpret_cast<Address>(block) + 4096);
}

TEST_F(Thread_cpu_state_test, no_block_leaves_no_stack_rather_than_a_bogus_top)
{
  Ipi_host::stack_blocks = { nullptr };
  Thread_cpu_state::init_boot_cpu();
  EXPECT_EQ(Thread_cpu_state::debug_stack_top(Cpu_number::boot_cpu()), 0u);
}

TEST(Ipi_stat_print, shows_both_counters_in_full)
{
  struct Case { Mword sent, rcvd; char const *text; };
  Case const cases[] = {
    { 0, 0, "CPU00 sent/rcvd: 0/0" },
    { 12, 3, "CPU00 sent/rcvd: 12/3" },
    { 0xffffffff, 4000000000u, "CPU00 sent/rcvd: 4294967295/4000000000" },
  };
  for (Case const &c : cases)
    {
      Ipi_stat::cpu(Cpu_number::boot_cpu()) = { c.sent, c.rcvd };
      char buf[64];
      int n = Ipi_stat::print(Cpu_number::boot_cpu(), buf, sizeof(buf));
      EXPECT_STREQ(buf, c.text);
      EXPECT_EQ(n, int(strlen(c.text)));
    }
  char small[8];
  EXPECT_EQ(Ipi_stat::print(Cpu_number::boot_cpu(), small, sizeof(small)),
            int(strlen("CPU00 sent/rcvd: 4294967295/4000000000")));
  EXPECT_STREQ(small, "CPU00 s");
}

TEST(Thread_trace, invalid_pager_entry_records_and_prints_index_address_and_error)
{
  Ipi_host::running_cpu = Cpu_number(0);
  Tb_entry_pf_invalid::log(11, 0x1000, 0x2000, 0xdeadb000, 0x5, 0x80000007);
  Tb_entry const &e = Ipi_host::entry;
  EXPECT_EQ(e.number, 1u) << "committed";
  EXPECT_EQ(e.type, 11u);
  EXPECT_EQ(e.ctx, 0x1000u);
  EXPECT_EQ(e.ip, 0x2000u);
  char buf[80];
  int n = Tb_entry_pf_invalid::print(&e, buf, sizeof(buf));
  EXPECT_STREQ(buf, "InvCap C:5 pfa=deadb000 err=80000007");
  EXPECT_EQ(n, int(strlen(buf)));
}

TEST(Thread_trace, invalid_handler_entry_records_and_prints_the_index)
{
  Tb_entry_exc_invalid::log(12, 0x1000, 0x2000, 0x2a);
  EXPECT_EQ(Ipi_host::entry.type, 12u);
  char buf[32];
  Tb_entry_exc_invalid::print(&Ipi_host::entry, buf, sizeof(buf));
  EXPECT_STREQ(buf, "InvCap C:2a");
}

TEST(Thread_trace, log_events_carry_their_names)
{
  EXPECT_STREQ(pf_invalid_log_event.name, "Page fault invalid pager");
  EXPECT_STREQ(pf_invalid_log_event.name + strlen(pf_invalid_log_event.name) + 1, "ipfh");
  EXPECT_STREQ(exc_invalid_log_event.name, "Exception invalid handler");
  EXPECT_STREQ(exc_invalid_log_event.name + strlen(exc_invalid_log_event.name) + 1, "ieh");
}

} // namespace
