#pragma once
// The generic timer's CP15 registers (and ID_PFR1, which says whether there is one).
// Inline instructions on the board; the host tests link a fake register set.
#include "platform/types.h"

namespace Timer_regs {

#ifdef __arm__
inline Mword id_pfr1() { Mword v; asm volatile("mrc p15, 0, %0, c0, c1, 1" : "=r"(v)); return v; }
inline Mword cntfrq() { Mword v; asm volatile("mrc p15, 0, %0, c14, c0, 0" : "=r"(v)); return v; }
inline Unsigned64 cntpct()
{
  Mword lo, hi;
  // The ISB keeps the read from being done before earlier instructions.
  asm volatile("isb\n\tmrrc p15, 0, %0, %1, c14" : "=r"(lo), "=r"(hi) : : "memory");
  return (Unsigned64(hi) << 32) | lo;
}
inline void set_cntkctl(Mword v) { asm volatile("mcr p15, 0, %0, c14, c1, 0\n\tisb" : : "r"(v) : "memory"); }
inline void set_cntv_ctl(Mword v) { asm volatile("mcr p15, 0, %0, c14, c3, 1\n\tisb" : : "r"(v) : "memory"); }
inline Mword cntv_ctl() { Mword v; asm volatile("mrc p15, 0, %0, c14, c3, 1" : "=r"(v)); return v; }
inline void set_cnthctl(Mword v) { asm volatile("mcr p15, 4, %0, c14, c1, 0\n\tisb" : : "r"(v) : "memory"); }
inline void set_cnthp_ctl(Mword v) { asm volatile("mcr p15, 4, %0, c14, c2, 1\n\tisb" : : "r"(v) : "memory"); }
inline void set_cnthp_cval(Unsigned64 v)
{
  asm volatile("mcrr p15, 6, %0, %1, c14\n\tisb" : : "r"(Mword(v)), "r"(Mword(v >> 32)) : "memory");
}
inline void set_cntvoff(Unsigned64 v)
{
  asm volatile("mcrr p15, 4, %0, %1, c14\n\tisb" : : "r"(Mword(v)), "r"(Mword(v >> 32)) : "memory");
}
#else
Mword id_pfr1();
Mword cntfrq();
Unsigned64 cntpct();
void set_cntkctl(Mword v);
void set_cntv_ctl(Mword v);
Mword cntv_ctl();
void set_cnthctl(Mword v);
void set_cnthp_ctl(Mword v);
void set_cnthp_cval(Unsigned64 v);
void set_cntvoff(Unsigned64 v);
#endif

} // namespace Timer_regs
