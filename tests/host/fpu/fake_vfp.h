#pragma once
// The VFP/NEON registers of QEMU's Cortex-A7 (VFPv4 with 32 double registers). Like
// the hardware, the fake refuses every access while HCPTR traps coprocessors 10 and
// 11, and FPSCR and data-register accesses while FPEXC.EN is clear.
#include <stdexcept>
#include "platform/types.h"

namespace Fake {

struct Vfp
{
  Mword fpsid = 0x41023075;
  Mword mvfr0 = 0x10110222;
  Mword fpexc = 0;
  Mword fpscr = 0;
  Mword fpinst = 0;
  Mword fpinst2 = 0;
  Mword d[64] = {};            // D0-D31, low word first
};

extern Vfp vfp;
void reset_vfp();

struct Fpu_fault : std::logic_error
{
  using std::logic_error::logic_error;
};

} // namespace Fake
