#include "fakes/fakes.h"
#include "platform/proc.h"

namespace Fake {
Cpu cpu;
Unsigned64 now_us;
void reset() { cpu = Cpu(); now_us = 0; }
}

namespace Proc {
Status cli_save()
{
  Status s = (Fake::cpu.irqs_off ? Mword(Sti_mask_i) : 0) | (Fake::cpu.fiqs_off ? Mword(Sti_mask_f) : 0);
  Fake::cpu.irqs_off = Fake::cpu.fiqs_off = true;
  return s;
}
void sti_restore(Status s)
{
  if (!(s & Sti_mask_i)) Fake::cpu.irqs_off = false;
  if (!(s & Sti_mask_f)) Fake::cpu.fiqs_off = false;
}
void cli() { Fake::cpu.irqs_off = Fake::cpu.fiqs_off = true; }
void sti() { Fake::cpu.irqs_off = Fake::cpu.fiqs_off = false; }
bool irqs_disabled() { return Fake::cpu.irqs_off; }
Mword mpidr() { return Fake::cpu.mpidr; }
void yield() { ++Fake::cpu.yields; if (Fake::cpu.on_yield) Fake::cpu.on_yield(); }
void wfi()
{
  ++Fake::cpu.wfis;
  if (!Fake::cpu.irqs_off)
    ++Fake::cpu.wfis_unmasked;
}
void wfe() {}
void sev() {}
void dmb() {}
void dsb() {}
void isb() {}
}
