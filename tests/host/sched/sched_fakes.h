#pragma once
// What the scheduling and timeout tests stand in for: the running CPU, the per-CPU
// areas (every CPU number shares the boot CPU's copy), the debugger entry, and a
// fixture that starts each test from fresh per-CPU state with the CPU lock taken.
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "fakes/fakes.h"
#include "platform/per_cpu/cpu_number.h"

namespace Sched_fake {
extern Cpu_number running_cpu;
extern std::vector<std::string> debugger_entries;   // reasons, in order
void reset_per_cpu_state();
}

class Sched_test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Fake::reset();
    Sched_fake::reset_per_cpu_state();
    Fake::cpu.irqs_off = Fake::cpu.fiqs_off = true;   // the CPU lock
  }
};
