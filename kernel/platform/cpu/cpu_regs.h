#pragma once
// The CP15 registers of CPU identification, system control and the hyp-mode
// configuration. Inline instructions on the board; the host tests link a fake
// register file.
#include "platform/types.h"

namespace Cpu_regs {

#ifdef __arm__
#define CPU_REGS_RD(name, op1, crn, crm, op2)                                          \
  inline Mword name()                                                                  \
  {                                                                                    \
    Mword v;                                                                           \
    asm volatile("mrc p15, " #op1 ", %0, " #crn ", " #crm ", " #op2 : "=r"(v));       \
    return v;                                                                          \
  }
#define CPU_REGS_WR(name, op1, crn, crm, op2)                                          \
  inline void name(Mword v)                                                            \
  { asm volatile("mcr p15, " #op1 ", %0, " #crn ", " #crm ", " #op2 : : "r"(v) : "memory"); }

CPU_REGS_RD(midr,     0, c0, c0, 0)
CPU_REGS_RD(id_pfr0,  0, c0, c1, 0)
CPU_REGS_RD(id_pfr1,  0, c0, c1, 1)
CPU_REGS_RD(id_dfr0,  0, c0, c1, 2)
CPU_REGS_RD(id_afr0,  0, c0, c1, 3)
CPU_REGS_RD(id_mmfr0, 0, c0, c1, 4)
CPU_REGS_RD(id_mmfr1, 0, c0, c1, 5)
CPU_REGS_RD(id_mmfr2, 0, c0, c1, 6)
CPU_REGS_RD(id_mmfr3, 0, c0, c1, 7)

CPU_REGS_RD(sctlr,    0, c1, c0, 0)
CPU_REGS_WR(set_sctlr, 0, c1, c0, 0)
CPU_REGS_RD(actlr,    0, c1, c0, 1)
CPU_REGS_WR(set_actlr, 0, c1, c0, 1)
CPU_REGS_RD(cpacr,    0, c1, c0, 2)
CPU_REGS_WR(set_cpacr, 0, c1, c0, 2)
CPU_REGS_WR(set_dacr, 0, c3, c0, 0)

CPU_REGS_WR(set_hcr,  4, c1, c1, 0)
CPU_REGS_RD(hdcr,     4, c1, c1, 1)
CPU_REGS_WR(set_hdcr, 4, c1, c1, 1)
CPU_REGS_RD(hcptr,    4, c1, c1, 2)
CPU_REGS_WR(set_hcptr, 4, c1, c1, 2)
CPU_REGS_WR(set_hstr, 4, c1, c1, 3)
CPU_REGS_WR(set_vtcr, 4, c2, c1, 2)
CPU_REGS_WR(set_hvbar, 4, c12, c0, 0)
CPU_REGS_RD(hcr,      4, c1, c1, 0)
// DBGDSCR, the debug status (internal view, coprocessor 14).
inline Mword dbgdscr()
{
  Mword v;
  asm volatile("mrc p14, 0, %0, c0, c1, 0" : "=r"(v));
  return v;
}
CPU_REGS_RD(hdfar,    4, c6, c0, 0)
CPU_REGS_RD(hifar,    4, c6, c0, 2)
CPU_REGS_RD(tpidrurw, 0, c13, c0, 2)
CPU_REGS_WR(set_tpidrurw, 0, c13, c0, 2)
CPU_REGS_RD(tpidruro, 0, c13, c0, 3)
CPU_REGS_WR(set_tpidruro, 0, c13, c0, 3)

#undef CPU_REGS_RD
#undef CPU_REGS_WR

// The 64-bit extended control register of ARMv8 cores (SMPEN lives there).
inline Unsigned64 cpuectlr()
{
  Mword lo, hi;
  asm volatile("mrrc p15, 1, %0, %1, c15" : "=r"(lo), "=r"(hi));
  return (Unsigned64(hi) << 32) | lo;
}
inline void set_cpuectlr(Unsigned64 v)
{
  asm volatile("mcrr p15, 1, %0, %1, c15\n\tisb" : : "r"(Mword(v)), "r"(Mword(v >> 32)) : "memory");
}

// Hyp mode with IRQ and FIQ masked. Already in hyp mode this only masks; coming
// from another mode the banked stack pointer and link register would change, so
// both are carried over.
inline void enter_hyp_masked()
{
  Mword sp_copy, lr_copy;
  asm volatile("mov %0, sp\n\t"
               "mov %1, lr\n\t"
               "msr cpsr_c, #0xda\n\t"
               "mov sp, %0\n\t"
               "mov lr, %1"
               : "=&r"(sp_copy), "=&r"(lr_copy) : : "memory");
}

// DSB, invalidate the whole instruction cache, DMB.
inline void invalidate_icache()
{
  asm volatile("dsb\n\tmcr p15, 0, %0, c7, c5, 0\n\tdmb" : : "r"(0) : "memory");   // ICIALLU
}
#else
Mword midr();
Mword id_pfr0();
Mword id_pfr1();
Mword id_dfr0();
Mword id_afr0();
Mword id_mmfr0();
Mword id_mmfr1();
Mword id_mmfr2();
Mword id_mmfr3();
Mword sctlr();
void set_sctlr(Mword v);
Mword actlr();
void set_actlr(Mword v);
Mword cpacr();
void set_cpacr(Mword v);
void set_dacr(Mword v);
void set_hcr(Mword v);
Mword hdcr();
void set_hdcr(Mword v);
Mword hcptr();
void set_hcptr(Mword v);
void set_hstr(Mword v);
void set_vtcr(Mword v);
void set_hvbar(Mword v);
Mword hcr();
Mword dbgdscr();
Mword hdfar();
Mword hifar();
Mword tpidrurw();
void set_tpidrurw(Mword v);
Mword tpidruro();
void set_tpidruro(Mword v);
Unsigned64 cpuectlr();
void set_cpuectlr(Unsigned64 v);
void enter_hyp_masked();
void invalidate_icache();
#endif

} // namespace Cpu_regs
