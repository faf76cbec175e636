#pragma once
// One turn of a CPU's idle loop.
#include "platform/proc.h"

namespace Idle {

// Waits for an interrupt with interrupts masked (none slips in between the check
// and the wait), then lets the pending one in. Interrupts end up on whatever state
// the idle context came back in: a switch to it from a context that had them off
// must not leave the CPU waiting with the tick masked for good.
inline void wait_once()
{
  Proc::cli();
  Proc::wfi();
  Proc::sti();   // the pending interrupt is taken here
}

} // namespace Idle
