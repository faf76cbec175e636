#pragma once
// Core-specific coherency set-up: the cores that must take part in the inner-shareable
// domain get their SMP bit (and where it exists the maintenance-broadcast bit) before
// the caches are used. Cores not in the table are left as they are.
#include "platform/types.h"

namespace Core_setup {

struct Entry
{
  Mword midr_mask;
  Mword midr;
  Unsigned64 mask;            // bits that must equal value
  Unsigned64 value;
  void (*setup)(Entry const &e);
};

enum : Mword
{
  Midr_core_mask = 0xff0ffff0,   // without variant and revision
  Actlr_smp = 0x40,
  Actlr_fw = 0x01,               // cache and TLB maintenance broadcast
  Cpuectlr_smpen = 0x40,
};

// The entry of the core with this MIDR, or null.
Entry const *find(Mword midr);

// Brings the control register of the core with this MIDR to the table's bits.
void apply(Mword midr);

// The two kinds of set-up: ARMv7 cores keep the bits in ACTLR, ARMv8 cores in the
// 64-bit CPUECTLR. The data cache is cleaned before the core joins coherency.
void setup_actlr(Entry const &e);
void setup_cpuectlr(Entry const &e);

} // namespace Core_setup
