// The board half of the further CPUs' start: the trampoline data, the kernel's
// binding of the numbering to the per-CPU areas, and the entry the trampoline
// jumps to. The boot CPU fills the data before it calls the wake-up hook.
#include "platform/cpu/cpu.h"
#include "platform/delay.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/proc.h"
#include "platform/startup/app_cpu.h"

namespace {

App_cpu::Trampoline_data tramp_data;
App_cpu::Numbering numbering;

// The affinity each numbered CPU had when it got its number; the boot CPU's is
// taken from its CPU object.
Mword phys_ids[Cpu_number::Max_cpus];

class Kernel_cpu_areas : public App_cpu::Cpu_areas
{
public:
  bool has_area(Cpu_number cpu) override { return Per_cpu_data::has_area(cpu); }
  Mword phys_id(Cpu_number cpu) override
  {
    if (cpu == Cpu_number::boot_cpu())
      return Cpu::boot_cpu() ? Cpu::boot_cpu()->phys_id() : ~Mword(0);
    return phys_ids[cpu.value()];
  }
  bool alloc(Cpu_number cpu) override { return Per_cpu_data::alloc(cpu); }
  void run_early_ctors(Cpu_number cpu) override { Per_cpu_data::run_early_ctors(cpu); }
};

[[noreturn]] void disable_this_cpu()
{
  App_cpu::release_start_lock(&tramp_data);
  for (;;)
    {
      Proc::sti();
      Proc::wfi();
      Proc::cli();
    }
}

} // namespace

extern "C" void start_app_cpu()
{
  Mword phys_id = Proc::mpidr() & Cpu::Phys_id_mask;
  Kernel_cpu_areas areas;
  App_cpu::Start s = numbering.assign(areas, phys_id);
  if (!s.ok)
    disable_this_cpu();
  phys_ids[s.cpu.value()] = phys_id;
  App_cpu::check_clock(Delay::clock_us(), s.cpu);
  // The CPU, its interrupt interface, timer and counters, and its thread belong to
  // the kernel-thread layer, which releases the start lock from the new stack.
  if (!App_cpu::continue_on_cpu)
    disable_this_cpu();
  App_cpu::continue_on_cpu(s.cpu, s.resume);
  __builtin_unreachable();
}
