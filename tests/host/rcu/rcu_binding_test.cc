// The kernel's RCU as the rest of the kernel sees it: start-up, Rcu::call and the
// quiescent-state hook on the boot CPU, and the per-CPU constructor of a further CPU.
#include <gtest/gtest.h>
#include <cstdlib>
#include "fakes/fakes.h"
#include "platform/init_calls.h"
#include "platform/per_cpu/per_cpu_binding.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/rcu/rcu.h"

namespace {
Cpu_number running_cpu = Cpu_number::boot_cpu();
int ran;
bool count_run(Rcu_item *) { ++ran; return false; }
}

Cpu_number current_cpu() { return running_cpu; }

namespace Init_calls { void run_late() {} }

// No further CPU gets an area of its own here: every copy is the section's.
namespace Per_cpu_binding {
Address section_start() { return 0; }
Mword section_size() { return 0; }
void *alloc_area(Mword) { return nullptr; }
}

TEST(Rcu_binding_test, boot_cpu_runs_a_call_after_three_ticks_once_it_left_idle)
{
  Fake::reset();
  Per_cpu_data::reset_for_test();
  Rcu::init_global();
  Rcu::init_boot_cpu();
  EXPECT_EQ(Per_cpu_data::ctor_count(), 1u);

  Rcu_data &d = Rcu::cpu_data(Cpu_number::boot_cpu());
  EXPECT_TRUE(d.is_idle());
  EXPECT_EQ(d.cpu(), Cpu_number::boot_cpu());
  Rcu::leave_idle(Cpu_number::boot_cpu());
  EXPECT_FALSE(d.is_idle());
  EXPECT_EQ(Rcu::state().active_cpus(), 1u);

  Rcu_item item;
  Rcu::call(&item, count_run);
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_EQ(d.queued(), 1u);

  Fake::cpu.irqs_off = true;
  Rcu::do_pending_work(Cpu_number::boot_cpu());
  Rcu::do_pending_work(Cpu_number::boot_cpu());
  EXPECT_EQ(ran, 0);
  Rcu::do_pending_work(Cpu_number::boot_cpu());
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(Rcu::pending(d));
  EXPECT_FALSE(Rcu::do_pending_work(Cpu_number::boot_cpu()));

  // The registered constructor builds a fresh, idle copy for the CPU it is run for.
  running_cpu = Cpu_number(1);
  Per_cpu_data::set_late_ctor_mark();
  Per_cpu_data::run_early_ctors(Cpu_number(1));
  EXPECT_TRUE(Rcu::cpu_data(Cpu_number(1)).is_idle());
  EXPECT_EQ(Rcu::cpu_data(Cpu_number(1)).cpu(), Cpu_number(1));
  EXPECT_EQ(Rcu::cpu_data(Cpu_number(1)).queued(), 0u);
}
