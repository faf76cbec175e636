#pragma once
// Register offsets of the GIC version 2 distributor and CPU interface.
#include "platform/types.h"

namespace Gicd {
enum : Mword
{
  Ctlr = 0x000, Typer = 0x004,
  Igroupr = 0x080,        // + 4n, one bit per interrupt
  Isenabler = 0x100,      // + 4n
  Icenabler = 0x180,      // + 4n
  Ispendr = 0x200,        // + 4n
  Icpendr = 0x280,        // + 4n
  Icactiver = 0x380,      // + 4n
  Ipriorityr = 0x400,     // + n, one byte per interrupt
  Itargetsr = 0x800,      // + n, one byte per interrupt
  Icfgr = 0xc00,          // + 4n, two bits per interrupt
  Sgir = 0xf00,
  Cpendsgir = 0xf10,      // 0xf10-0xf1c
};

enum : Mword
{
  Sgir_all_but_self = 0x01000000,
  Sgir_self = 0x02000000,
};
}

namespace Gicc {
enum : Mword { Ctlr = 0x00, Pmr = 0x04, Iar = 0x0c, Eoir = 0x10 };
}
