#include "platform/fpu/fpu.h"
#include "platform/console/kout.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/fpu/fpu_regs.h"
#include "platform/fpu/fpu_state.h"
#include "platform/kassert.h"
#include "platform/proc.h"

bool Fpu::_has_d32;
Slab_cache *Fpu::_state_cache;

constinit Fpu Fpu::_per_cpu[Fpu::Max_cpus];

namespace {

enum : Mword
{
  Hsr_ec_shift = 26, Ec_fp_access = 0x07,
  Hsr_il = 1ul << 25,                 // 32-bit instruction
  Hsr_cv = 1ul << 24,                 // the condition field is valid
  Hsr_cond_shift = 20,
  Hsr_simd = 1ul << 5,                // Advanced SIMD access
  Hsr_coproc_mask = 0xf,
  Cond_always = 14,
};

// Bit (psr >> 28) of the halfword for a condition is set when the condition holds
// for those N, Z, C, V flags; conditions 0-15, two per word, the even one low.
constexpr Mword condition_masks[8] = {
  0x0f0ff0f0, 0x3333cccc, 0x00ffff00, 0x5555aaaa,
  0xf3f30c0c, 0x55aaaa55, 0xf5fa0a05, 0xffffffff,
};

} // namespace

void Fpu_state::init(Memory_quota *charged_to)
{
  *this = Fpu_state();
  fpexc = Fpu::Fpexc_en;
  quota = charged_to;
}

Fpu &Fpu::of(unsigned cpu)
{
  kassert(cpu < Max_cpus);
  return _per_cpu[cpu];
}

void Fpu::init(unsigned cpu, bool resume)
{
  if (cpu == 0 && !resume)
    kputs("FPU: Initialize");

  Cpu_regs::set_cpacr(Cpu_regs::cpacr() | Cpacr_cp10_cp11_full);
  Proc::isb();
  Fpu_regs::set_fpexc(Fpu_regs::fpexc() | Fpexc_en);

  Fpu &f = of(cpu);
  f._fpsid = Fpu_regs::fpsid();
  // MVFR0 exists only from the subarchitecture that has it.
  if (cpu == 0)
    _has_d32 = (f._fpsid & Fpsid_has_mvfr)
               && (Fpu_regs::mvfr0() & Mvfr0_simd_regs_mask) == Mvfr0_32_doubles;

  if (!resume)
    kprintf("FPU%d: Subarch: %x, Part: %x, Rev: %x, Var: %x, Impl: %x\n", int(cpu),
            unsigned((f._fpsid >> 16) & 0x7f), unsigned((f._fpsid >> 8) & 0xff),
            unsigned(f._fpsid & 0xf), unsigned((f._fpsid >> 4) & 0xf),
            unsigned(f._fpsid >> 24));

  f.disable();
  f._owner = nullptr;
}

bool Fpu::is_enabled()
{
  return !(Cpu_regs::hcptr() & Hcptr_cp10_cp11);
}

void Fpu::enable()
{
  Cpu_regs::set_hcptr(Cpu_regs::hcptr() & ~Mword(Hcptr_cp10_cp11));
  Proc::isb();
  Fpu_regs::set_fpexc(_fpexc);
  Proc::isb();
}

void Fpu::disable()
{
  Mword hcptr = Cpu_regs::hcptr();
  if ((hcptr & Hcptr_cp10_cp11) == Hcptr_cp10_cp11)
    {
      // Already trapping, so _fpexc holds the owner's value; the unit itself must
      // still end up enabled.
      if (!(_fpexc & Fpexc_en))
        {
          Cpu_regs::set_hcptr(hcptr & ~Mword(Hcptr_cp10_cp11));
          Proc::isb();
          Fpu_regs::set_fpexc(_fpexc);
          Proc::isb();
          Fpu_regs::set_fpexc(_fpexc | Fpexc_en);
        }
    }
  else
    {
      _fpexc = Fpu_regs::fpexc();
      if (!(_fpexc & Fpexc_en))
        Fpu_regs::set_fpexc(_fpexc | Fpexc_en);
    }

  Cpu_regs::set_hcptr(Cpu_regs::hcptr() | Hcptr_cp10_cp11);
  Proc::isb();
}

void Fpu::save_state(Fpu_state *fpu_regs)
{
  kassert(fpu_regs);
  Mword fpexc = Fpu_regs::fpexc();
  // FPSCR and the data registers are only reachable with the unit enabled.
  Fpu_regs::set_fpexc(fpexc | Fpexc_en);
  fpu_regs->fpexc = fpexc;
  fpu_regs->fpscr = Fpu_regs::fpscr();
  if (fpexc & Fpexc_ex)
    {
      fpu_regs->fpinst = Fpu_regs::fpinst();
      if (fpexc & Fpexc_fp2v)
        fpu_regs->fpinst2 = Fpu_regs::fpinst2();
    }
  Fpu_regs::store_d0_d15(fpu_regs->d0_d15);
  if (_has_d32)
    Fpu_regs::store_d16_d31(fpu_regs->d16_d31);
}

void Fpu::restore_state(Fpu_state const *fpu_regs)
{
  kassert(fpu_regs);
  Mword fpexc = fpu_regs->fpexc;
  Fpu_regs::set_fpexc(fpexc | Fpexc_en);
  Fpu_regs::set_fpscr(fpu_regs->fpscr);
  // Only what save_state stored: FPINST2 belongs to a pending exception too.
  if (fpexc & Fpexc_ex)
    {
      Fpu_regs::set_fpinst(fpu_regs->fpinst);
      if (fpexc & Fpexc_fp2v)
        Fpu_regs::set_fpinst2(fpu_regs->fpinst2);
    }
  Fpu_regs::load_d0_d15(fpu_regs->d0_d15);
  if (_has_d32)
    Fpu_regs::load_d16_d31(fpu_regs->d16_d31);
  Fpu_regs::set_fpexc(fpexc);
}

bool Fpu::condition_passes(Mword cond, Mword psr)
{
  Mword mask = condition_masks[(cond & 0xf) >> 1] >> ((cond & 1) * 16);
  return (mask >> (psr >> 28)) & 1;
}

Fpu::Trap_action Fpu::on_access_trap(Mword hsr, Mword psr)
{
  if ((hsr >> Hsr_ec_shift) != Ec_fp_access)
    return Trap_action::Not_fpu;
  Mword coproc = hsr & Hsr_coproc_mask;
  if (!(hsr & Hsr_simd) && coproc != 10 && coproc != 11)
    return Trap_action::Not_fpu;

  Mword cond = (hsr & Hsr_cv) ? (hsr >> Hsr_cond_shift) & 0xf : Mword(Cond_always);
  if (condition_passes(cond, psr))
    return Trap_action::Take_fpu;
  // Skipping needs the instruction's length; every FP/SIMD instruction is 32 bits.
  kassert(hsr & Hsr_il);
  return Trap_action::Skip_instruction;
}

void Fpu::switch_owner(Context *new_owner, Fpu_state *prev_state, Fpu_state const *new_state)
{
  enable();
  if (prev_state)
    save_state(prev_state);
  restore_state(new_state);
  _owner = new_owner;
}
