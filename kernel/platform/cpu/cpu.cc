#include "platform/cpu/cpu.h"
#include "platform/cache.h"
#include "platform/console/kout.h"
#include "platform/cpu/core_setup.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/kassert.h"
#include "platform/perf/pmu_regs.h"
#include "platform/proc.h"

extern "C" char hyp_vector_table[];

Mword Cpu::sctlr_template;
Cpu *Cpu::_boot_cpu;
Mword Cpu::_present_mask;
Mword Cpu::_online_mask;

namespace {
constinit Cpu boot_cpu_object(0);
}

Cpu &Cpu::boot_object() { return boot_cpu_object; }

void Cpu::set_hyp_vectors(void const *hyp_vector_base)
{
  kassert(!(reinterpret_cast<Mword>(hyp_vector_base) & 31));
  Cpu_regs::set_hvbar(reinterpret_cast<Mword>(hyp_vector_base));
  Proc::isb();
}

void Cpu::early_init()
{
  // First of all: a fault from here on reaches the kernel's own vectors.
  set_hyp_vectors(hyp_vector_table);

  sctlr_template = Sctlr_template_value;
  Cpu_regs::enter_hyp_masked();
  Cpu_regs::set_sctlr(Sctlr_template_value);

  Core_setup::apply(Cpu_regs::midr());

  Cpu_regs::invalidate_icache();
  // Clean and invalidate up to the point of coherency; ends with the instruction
  // cache invalidated again behind DSB and ISB.
  Cache::flush_dcache_all();
}

void Cpu::set_domain_access()
{
  Cpu_regs::set_dacr(1);
  Proc::isb();
}

void Cpu::init(bool, bool is_boot)
{
  if (is_boot)
    {
      _boot_cpu = this;
      mark_present(_number);
      mark_online(_number);
    }

  _phys_id = Proc::mpidr() & Phys_id_mask;
  _id_pfr[0] = Cpu_regs::id_pfr0();
  _id_pfr[1] = Cpu_regs::id_pfr1();
  _id_dfr0 = Cpu_regs::id_dfr0();
  _id_afr0 = Cpu_regs::id_afr0();
  _id_mmfr[0] = Cpu_regs::id_mmfr0();
  _id_mmfr[1] = Cpu_regs::id_mmfr1();
  _id_mmfr[2] = Cpu_regs::id_mmfr2();
  _id_mmfr[3] = Cpu_regs::id_mmfr3();

  Cpu_regs::set_vtcr(Vtcr_value);
  set_hyp_vectors(hyp_vector_table);
  Cpu_regs::set_hdcr(hdcr_value(_id_dfr0, Pmu_regs::pmcr(), Cpu_regs::hdcr()));
  // The thread level starts with its MMU off; contexts bring their own SCTLR.
  Cpu_regs::set_sctlr(Cpu_regs::sctlr() & ~Mword(Sctlr_m));

  Cpu_regs::set_hcr(Hcr_value);
  Cpu_regs::set_hstr(Hstr_value);
  Proc::dsb();
  Proc::isb();
  Cpu_regs::set_hcptr(Hcptr_value);
}

bool Cpu::same_ids(Cpu const &o) const
{
  return _id_pfr[0] == o._id_pfr[0] && _id_pfr[1] == o._id_pfr[1] && _id_dfr0 == o._id_dfr0
         && _id_afr0 == o._id_afr0 && _id_mmfr[0] == o._id_mmfr[0]
         && _id_mmfr[1] == o._id_mmfr[1] && _id_mmfr[2] == o._id_mmfr[2]
         && _id_mmfr[3] == o._id_mmfr[3];
}

void Cpu::print_id_line() const
{
  // The second line is indented so that its registers stand under the first's.
  kprintf("CPU%u: ID_PFR[01]:  %08lx %08lx ID_[DA]FR0: %08lx %08lx\n"
          "%*s ID_MMFR[04]: %08lx %08lx %08lx %08lx\n",
          _number, _id_pfr[0], _id_pfr[1], _id_dfr0, _id_afr0,
          _number < 10 ? 5 : 6, "", _id_mmfr[0], _id_mmfr[1], _id_mmfr[2], _id_mmfr[3]);
}

void Cpu::print_infos() const
{
  if (_boot_cpu && same_ids(*_boot_cpu))
    return;
  print_id_line();
}

void Cpu::print_boot_infos()
{
  kprintf("Cache config: %s\n", "ON");
  if (_boot_cpu)
    _boot_cpu->print_id_line();
}
