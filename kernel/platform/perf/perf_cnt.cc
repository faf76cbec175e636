#include "platform/perf/perf_cnt.h"
#include "debugger/tb_entry.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/libc/kformat.h"
#include "platform/perf/pmu_regs.h"

int Perf_cnt::_num_counters;
char Perf_cnt::_names[Traced_counters][5];

bool Perf_cnt::pmu_used(Mword id_dfr0, Mword midr)
{
  Mword version = (id_dfr0 >> 24) & 0xf;
  // The Cortex-A9 has a unit but does not report it.
  return (version >= 1 && version <= 14) || (midr & Midr_core_mask) == Midr_cortex_a9;
}

void Perf_cnt::init(Cpu const &boot_cpu)
{
  _num_counters = 0;
  Mword version = (boot_cpu.id_dfr0() >> 24) & 0xf;
  if (!pmu_used(boot_cpu.id_dfr0(), Cpu_regs::midr()))
    return;

  // From version 2 on the cycle counter has a filter; the kernel's own cycles are
  // counted only with its hyp bit.
  if (version >= 2 && version != 15)
    {
      Pmu_regs::set_pmselr(Cycle_filter_sel);
      Pmu_regs::set_pmxevtyper((Pmu_regs::pmxevtyper() & ~Mword(Filter_mode_bits))
                               | Filter_count_hyp);
    }

  int n = int((Pmu_regs::pmcr() >> Pmcr_n_shift) & Pmcr_n_mask);
  Pmu_regs::set_pmcr(Pmcr_enable_and_reset);
  Pmu_regs::set_pmcntenset(((Mword(1) << n) - 1) | Cntens_cycle);
  Pmu_regs::set_pmuserenr(0);
  _num_counters = n;
}

Unsigned64 Perf_cnt::read_cycle_counter()
{
  return _num_counters > 0 ? Pmu_regs::pmccntr() : 0;
}

Mword Perf_cnt::read_counter(Mword n)
{
  if (_num_counters <= 0)
    return 0;
  if (n >= Mword(_num_counters))
    return Pmu_regs::pmccntr();
  Pmu_regs::set_pmselr(n);
  return Pmu_regs::pmxevcntr();
}

Mword Perf_cnt::read_counter0() { return read_counter(0); }
Mword Perf_cnt::read_counter1() { return read_counter(1); }

Mword Perf_cnt::read_event_type(Mword n)
{
  if (_num_counters <= 0 || n >= Mword(_num_counters))
    return 0;
  Pmu_regs::set_pmselr(n);
  return Pmu_regs::pmxevtyper();
}

bool Perf_cnt::get_counter_info(Mword n, char const **mode, char const **name, Mword *event,
                                Mword *user, Mword *kernel, Mword *edge)
{
  if (n >= Traced_counters || _num_counters <= 0)
    return false;
  Mword e = read_event_type(n);
  ksnprintf(_names[n], sizeof(_names[n]), "e%lx", e & 0xfff);
  *mode = "on";
  *name = _names[n];
  *event = e;
  *user = *kernel = *edge = 0;
  return true;
}

bool Perf_cnt::setup_event(Mword n, Mword event)
{
  // Selecting a counter the unit does not have makes PMXEVTYPER unpredictable.
  if (n >= Traced_counters || _num_counters <= 0 || n >= Mword(_num_counters))
    return false;
  Pmu_regs::set_pmselr(n);
  Pmu_regs::set_pmxevtyper(event);
  Telv_tbuf::set_perf_read(unsigned(n), n == 0 ? read_counter0 : read_counter1);
  return true;
}

// Runs after stage 2, which has initialised the boot CPU.
KERNEL_INIT(INIT_PRIO_PERF_COUNTERS)
{
  kassert(Cpu::boot_cpu());
  Perf_cnt::init(*Cpu::boot_cpu());
}
