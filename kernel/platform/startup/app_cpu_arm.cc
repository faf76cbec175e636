// The board half of the further CPUs' start: the trampoline data, the kernel's
// binding of the numbering to the per-CPU areas, the CPU objects, and the entry the
// trampoline jumps to. The boot CPU fills the data before it calls the wake-up hook.
//
// Code that runs on the trampoline stack must not ask current_cpu(): that stack
// lies in the data record's 4 KiB page, where a context would keep its CPU number
// the record keeps the SCTLR value. Everything up to the switch to the CPU's own
// thread therefore names its CPU explicitly.
#include "platform/cache.h"
#include "platform/cpu/cpu.h"
#include "platform/kmem.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/proc.h"
#include "platform/startup/app_cpu.h"
#include "platform/static_object.h"

extern "C" char _boot_l1_table[];

// The trampoline loads it by name before the MMU is on, hence the C name.
extern "C" {
[[gnu::section(".mp_tramp_data"), gnu::used]] App_cpu::Trampoline_data app_cpu_tramp_data;
}

namespace {

App_cpu::Numbering numbering;

// The affinity each numbered CPU had when it got its number; the boot CPU's is
// taken from its CPU object.
Mword phys_ids[Cpu_number::Max_cpus];

// The CPU objects of the further CPUs, built when a CPU gets its number.
Static_object<Cpu> cpu_objects[Cpu_number::Max_cpus];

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
  App_cpu::release_start_lock(&app_cpu_tramp_data);
  for (;;)
    {
      Proc::sti();
      Proc::wfi();
      Proc::cli();
    }
}

Address image_phys(void const *p)
{
  return Address(Kmem::virt_to_phys(reinterpret_cast<Address>(p)));
}

} // namespace

namespace App_cpu {

Trampoline_data *trampoline_data() { return &app_cpu_tramp_data; }

Cpu &cpu_object(Cpu_number cpu)
{
  if (cpu == Cpu_number::boot_cpu())
    return Cpu::boot_object();
  return *cpu_objects[cpu.value()].get();
}

void prepare_and_wake()
{
  Trampoline_data *d = &app_cpu_tramp_data;
  fill_trampoline(d, Cpu::sctlr_template, image_phys(_boot_l1_table));
  // A starting CPU reads the words with its caches off: they must be in memory.
  Address start = reinterpret_cast<Address>(d);
  Cache::clean_range(start, start + sizeof(*d));
  Cache::inv_icache();
  wake_up_cpus(image_phys(app_cpu_tramp_entry));
}

// The i.MX6UL has a single core: there is nobody to wake.
void wake_up_cpus(Address) {}

} // namespace App_cpu

extern "C" void start_app_cpu()
{
  Mword phys_id = Proc::mpidr() & Cpu::Phys_id_mask;
  Kernel_cpu_areas areas;
  App_cpu::Start s = numbering.assign(areas, phys_id);
  if (!s.ok)
    disable_this_cpu();
  phys_ids[s.cpu.value()] = phys_id;
  if (!s.resume)
    cpu_objects[s.cpu.value()].construct(s.cpu.value());
  // The CPU, its interrupt interface, timer and counters, and its thread belong to
  // the kernel-thread layer, which releases the start lock from the new stack.
  if (!App_cpu::continue_on_cpu)
    disable_this_cpu();
  App_cpu::continue_on_cpu(s.cpu, s.resume);
  __builtin_unreachable();
}
