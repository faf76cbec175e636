#pragma once
// The VFP/NEON registers. The kernel is built without FP registers, so the assembler
// knows no FPU: the accesses use their coprocessor 10/11 encodings (VMRS/VMSR are
// MRC/MCR p10, VSTM/VLDM of D0-D15 are STC/LDC p11, of D16-D31 the long forms).
// Inline instructions on the board; the host tests link a fake register file.
#include "platform/types.h"

namespace Fpu_regs {

#ifdef __arm__
#define FPU_REGS_RD(name, crn)                                                         \
  inline Mword name()                                                                  \
  {                                                                                    \
    Mword v;                                                                           \
    asm volatile("mrc p10, 7, %0, " #crn ", cr0, 0" : "=r"(v) : : "memory");          \
    return v;                                                                          \
  }
#define FPU_REGS_WR(name, crn)                                                         \
  inline void name(Mword v)                                                            \
  { asm volatile("mcr p10, 7, %0, " #crn ", cr0, 0" : : "r"(v) : "memory"); }

FPU_REGS_RD(fpsid, cr0)
FPU_REGS_RD(fpscr, cr1)
FPU_REGS_WR(set_fpscr, cr1)
FPU_REGS_RD(mvfr1, cr6)
FPU_REGS_RD(mvfr0, cr7)
FPU_REGS_RD(fpexc, cr8)
FPU_REGS_WR(set_fpexc, cr8)
FPU_REGS_RD(fpinst, cr9)
FPU_REGS_WR(set_fpinst, cr9)
FPU_REGS_RD(fpinst2, cr10)
FPU_REGS_WR(set_fpinst2, cr10)
#undef FPU_REGS_RD
#undef FPU_REGS_WR

// 32 words each, D0 first, each register low word first.
inline void store_d0_d15(Mword *to)
{ asm volatile("stc p11, cr0, [%0], #128" : "+r"(to) : : "memory"); }     // vstmia to!, {d0-d15}
inline void store_d16_d31(Mword *to)
{ asm volatile("stcl p11, cr0, [%0], #128" : "+r"(to) : : "memory"); }    // vstmia to!, {d16-d31}
inline void load_d0_d15(Mword const *from)
{ asm volatile("ldc p11, cr0, [%0], #128" : "+r"(from) : : "memory"); }   // vldmia from!, {d0-d15}
inline void load_d16_d31(Mword const *from)
{ asm volatile("ldcl p11, cr0, [%0], #128" : "+r"(from) : : "memory"); }  // vldmia from!, {d16-d31}
#else
Mword fpsid();
Mword fpscr();
void set_fpscr(Mword v);
Mword mvfr1();
Mword mvfr0();
Mword fpexc();
void set_fpexc(Mword v);
Mword fpinst();
void set_fpinst(Mword v);
Mword fpinst2();
void set_fpinst2(Mword v);
void store_d0_d15(Mword *to);
void store_d16_d31(Mword *to);
void load_d0_d15(Mword const *from);
void load_d16_d31(Mword const *from);
#endif

} // namespace Fpu_regs
