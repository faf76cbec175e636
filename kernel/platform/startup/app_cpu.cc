#include "platform/startup/app_cpu.h"
#include "platform/console/kout.h"
#include "platform/panic.h"
#include "platform/proc.h"

namespace App_cpu {

void fill_trampoline(Trampoline_data *d, Mword sctlr, Mword ptab_phys)
{
  d->sctlr = sctlr;
  d->ptab_phys = ptab_phys;
  d->dacr = Trampoline_data::Dacr_value;
  d->htcr = Trampoline_data::Htcr_value;
  d->hmair = Trampoline_data::Hmair_value;
  d->zero = 0;
}

Start Numbering::assign(Cpu_areas &areas, Mword phys_id)
{
  for (unsigned c = 0; c < Cpu_number::Max_cpus; ++c)
    {
      Cpu_number n(c);
      if (!areas.has_area(n) || areas.phys_id(n) != phys_id)
        continue;
      if (n == Cpu_number::boot_cpu())
        assert_fail("_cpu != Cpu_number::boot_cpu()", __FILE__, __LINE__,
                    __builtin_return_address(0));
      return { n, true, true };
    }

  Cpu_number n(++_count);
  // Numbers beyond the last CPU have no area to give: the same refusal.
  if (n.value() >= Cpu_number::Max_cpus || !areas.alloc(n))
    {
      kprintf("CPU allocation failed for CPU%u, disabling CPU.\n", n.value());
      return { n, false, false };
    }
  areas.run_early_ctors(n);
  return { n, false, true };
}

void check_clock(Unsigned64 now_us, Cpu_number cpu)
{
  if (now_us > 0x1cae8c13dfffull)
    kprintf("\n\033[31mKERNEL\033[m: Warning: System clock initialized to %llu on CPU%u\n", now_us,
            cpu.value());
}

void release_start_lock(Trampoline_data *d)
{
  __atomic_fetch_and(&d->start_lock, ~Mword(Trampoline_data::Lock_held), __ATOMIC_RELEASE);
  Proc::sev();
}

} // namespace App_cpu
