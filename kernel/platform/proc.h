#pragma once
// Processor primitives: interrupt masking, barriers and hints. On the board they
// are inline instructions; the host tests link fakes (tests/host/fakes).
#include "platform/types.h"

namespace Proc {

typedef Mword Status;   // saved CPSR interrupt bits

enum : Mword { Sti_mask_i = 0x80, Sti_mask_f = 0x40, Sti_mask_a = 0x100 };

#ifdef __arm__
inline Status cli_save()
{
  Status s;
  asm volatile("mrs %0, cpsr\n\tcpsid if" : "=r"(s) : : "memory");
  return s & (Sti_mask_i | Sti_mask_f);
}
inline void sti_restore(Status s)
{
  if (!(s & Sti_mask_i)) asm volatile("cpsie i" ::: "memory");
  if (!(s & Sti_mask_f)) asm volatile("cpsie f" ::: "memory");
}
inline void cli() { asm volatile("cpsid if" ::: "memory"); }
inline void sti() { asm volatile("cpsie if" ::: "memory"); }
inline bool irqs_disabled()
{
  Mword s;
  asm volatile("mrs %0, cpsr" : "=r"(s));
  return s & Sti_mask_i;
}
inline Mword mpidr()
{
  Mword v;
  asm volatile("mrc p15, 0, %0, c0, c0, 5" : "=r"(v));
  return v;
}
inline void yield() { asm volatile("yield" ::: "memory"); }
inline void wfi() { asm volatile("dsb; isb; wfi" ::: "memory"); }
inline void wfe() { asm volatile("wfe" ::: "memory"); }
inline void sev() { asm volatile("dsb; sev" ::: "memory"); }
inline void dmb() { asm volatile("dmb ish" ::: "memory"); }
inline void dsb() { asm volatile("dsb ish" ::: "memory"); }
inline void isb() { asm volatile("isb" ::: "memory"); }
#else
Status cli_save();
void sti_restore(Status s);
void cli();
void sti();
bool irqs_disabled();
Mword mpidr();
void yield();
void wfi();
void wfe();
void sev();
void dmb();
void dsb();
void isb();
#endif

} // namespace Proc
