#pragma once
// A CP15 register file for the CPU, FPU and performance-monitor logic, with the
// values QEMU's Cortex-A7 reports, and a log of the writes and cache operations in
// the order they happen.
#include <string>
#include <vector>
#include "platform/types.h"

namespace Fake {

struct Cp15
{
  Mword midr = 0x410fc075;
  Mword id_pfr0 = 0x1131, id_pfr1 = 0x11011, id_dfr0 = 0x02010555, id_afr0 = 0;
  Mword id_mmfr[4] = { 0x10101105, 0x40000000, 0x01240000, 0x02102211 };

  Mword sctlr = 0x00c50879;
  Mword actlr = 0;
  Unsigned64 cpuectlr = 0;
  Mword cpacr = 0;
  Mword dacr = 0;
  Mword hcr = 0, hdcr = 0x4, hcptr = 0, hstr = 0, vtcr = 0, hvbar = 0;
  bool masked_hyp = false;

  // Performance monitor: N = PMCR bits 11-15; PMSELR selects the counter that
  // PMXEVTYPER and PMXEVCNTR reach, 31 the cycle counter's filter.
  Mword pmcr = 0x41072000;
  Mword pmselr = 0;
  Mword pmcntenset = 0;
  Mword pmuserenr = 1;
  Mword pmccntr = 0;
  Mword evtyper[32] = {};
  Mword evcntr[32] = {};
  // Accesses through PMSELR values of counters the unit does not have.
  unsigned missing_counter_accesses = 0;

  std::vector<std::string> log;
};

extern Cp15 cp15;
void reset_cp15();

unsigned pmu_counters();

} // namespace Fake
