#pragma once
// The processor operations behind task address spaces: the second-stage table base
// register (VTTBR, with the VMID in bits 48-55) and the TLB and branch-predictor
// maintenance. Inline instructions on the board; the host tests link fakes that
// record the calls.
#include "platform/types.h"

namespace Mem_space_hw {

#ifdef __arm__
inline Unsigned64 read_vttbr()
{
  Mword lo, hi;
  asm volatile("mrrc p15, 6, %0, %1, c2" : "=r"(lo), "=r"(hi));
  return (Unsigned64(hi) << 32) | lo;
}
inline void write_vttbr(Unsigned64 v)
{ asm volatile("mcrr p15, 6, %0, %1, c2" : : "r"(Mword(v)), "r"(Mword(v >> 32)) : "memory"); }
inline void bpiall() { asm volatile("mcr p15, 0, %0, c7, c5, 6" : : "r"(0) : "memory"); }
inline void isb() { asm volatile("isb" ::: "memory"); }
inline void dsb_ishst() { asm volatile("dsb ishst" ::: "memory"); }
inline void dsb_ish() { asm volatile("dsb ish" ::: "memory"); }
inline void dmb_ishst() { asm volatile("dmb ishst" ::: "memory"); }
// In hyp mode: the entries of the VMID now in VTTBR, inner shareable.
inline void tlbiallis() { asm volatile("mcr p15, 0, %0, c8, c3, 0" : : "r"(0) : "memory"); }
// All non-secure non-hyp entries of every VMID, inner shareable.
inline void tlbiallnsnhis() { asm volatile("mcr p15, 4, %0, c8, c3, 4" : : "r"(0) : "memory"); }
#else
Unsigned64 read_vttbr();
void write_vttbr(Unsigned64 v);
void bpiall();
void isb();
void dsb_ishst();
void dsb_ish();
void dmb_ishst();
void tlbiallis();
void tlbiallnsnhis();
#endif

// VTTBR for a table base and a VMID number.
constexpr Unsigned64 vttbr(Mword dir_phys, unsigned vmid_number)
{ return (Unsigned64(vmid_number & 0xff) << 48) | dir_phys; }

} // namespace Mem_space_hw
