#pragma once
// The performance-monitor registers (CP15 c9). Inline instructions on the board; the
// host tests link a fake register file. PMXEVTYPER and PMXEVCNTR act on the counter
// that PMSELR selects; with PMSELR = 31 PMXEVTYPER is the cycle counter's filter.
#include "platform/types.h"

namespace Pmu_regs {

#ifdef __arm__
inline Mword pmcr() { Mword v; asm volatile("mrc p15, 0, %0, c9, c12, 0" : "=r"(v)); return v; }
inline void set_pmcr(Mword v) { asm volatile("mcr p15, 0, %0, c9, c12, 0\n\tisb" : : "r"(v) : "memory"); }
inline void set_pmcntenset(Mword v) { asm volatile("mcr p15, 0, %0, c9, c12, 1" : : "r"(v) : "memory"); }
// The ISB makes the selection visible to the PMXEV* accesses that follow.
inline void set_pmselr(Mword v) { asm volatile("mcr p15, 0, %0, c9, c12, 5\n\tisb" : : "r"(v) : "memory"); }
inline Mword pmccntr() { Mword v; asm volatile("mrc p15, 0, %0, c9, c13, 0" : "=r"(v)); return v; }
inline Mword pmxevtyper() { Mword v; asm volatile("mrc p15, 0, %0, c9, c13, 1" : "=r"(v)); return v; }
inline void set_pmxevtyper(Mword v) { asm volatile("mcr p15, 0, %0, c9, c13, 1" : : "r"(v) : "memory"); }
inline Mword pmxevcntr() { Mword v; asm volatile("mrc p15, 0, %0, c9, c13, 2" : "=r"(v)); return v; }
inline void set_pmuserenr(Mword v) { asm volatile("mcr p15, 0, %0, c9, c14, 0" : : "r"(v) : "memory"); }
#else
Mword pmcr();
void set_pmcr(Mword v);
void set_pmcntenset(Mword v);
void set_pmselr(Mword v);
Mword pmccntr();
Mword pmxevtyper();
void set_pmxevtyper(Mword v);
Mword pmxevcntr();
void set_pmuserenr(Mword v);
#endif

} // namespace Pmu_regs
