// Benchmark support of the test kernel, chosen with "test=bench_pmu": user mode may
// read the cycle counter, and the counter counts in hyp mode too, so that a figure
// taken in user mode includes the kernel's part. Runs in the boot thread after the
// CPU set-up and before the first user task starts. Ordinary threads run with the
// CPU's own HSTR and HDCR, so the change holds for every user thread on this CPU.
#include "core/boot_workload.h"
#include "platform/console/kout.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/perf/pmu_regs.h"
#include "test_cmdline.h"

namespace {

enum : Mword
{
  Hdcr_tpmcr = 1u << 5,        // PMCR accesses trap to hyp
  Hdcr_tpm = 1u << 6,          // every performance-monitor access traps to hyp
  Hstr_t9 = 1u << 9,           // CP15 c9 accesses (the counters among them) trap to hyp
  Pmuserenr_en = 1u << 0,      // user mode may access the counters
  Pmcr_enable = 1u << 0,
  Pmcntenset_cycles = 1u << 31,
  Pmselr_cycle_counter = 31,   // PMXEVTYPER then is the cycle counter's filter
  Pmxevtyper_nsh = 1u << 27,   // count in hyp mode as well
};

void enable_user_cycle_counter()
{
  if (!test_selected("bench_pmu"))
    return;
  Cpu_regs::set_hdcr(Cpu_regs::hdcr() & ~(Hdcr_tpmcr | Hdcr_tpm));
  Cpu_regs::set_hstr(Cpu::Hstr_value & ~Hstr_t9);
  Pmu_regs::set_pmuserenr(Pmuserenr_en);
  Pmu_regs::set_pmselr(Pmselr_cycle_counter);
  Pmu_regs::set_pmxevtyper(Pmxevtyper_nsh);
  Pmu_regs::set_pmcr(Pmu_regs::pmcr() | Pmcr_enable);
  Pmu_regs::set_pmcntenset(Pmcntenset_cycles);
  kprintf("kernel test: user cycle counter on\n");
}

} // namespace

// Before the other test workloads and the first task. The list is sorted by the
// order's text, so it takes two digits.
BOOT_WORKLOAD(05, enable_user_cycle_counter);
