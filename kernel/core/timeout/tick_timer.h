#pragma once
// The tick's own view of the hyp timer: its deadline advances from the previous
// deadline, so that a tick handled late does not shift the ticks after it.
#include "platform/timer/timer_regs.h"
#include "platform/types.h"

namespace Tick_timer {

#ifdef __arm__
inline Unsigned64 cnthp_cval()
{
  Mword lo, hi;
  asm volatile("mrrc p15, 6, %0, %1, c14" : "=r"(lo), "=r"(hi));
  return (Unsigned64(hi) << 32) | lo;
}
#else
Unsigned64 cnthp_cval();
#endif

// The deadline after prev for a counter at now: one interval on, or, when ticks
// were missed altogether (interrupts masked that long, the debugger stopped the
// CPU), the next point of the same grid after now, so that the timer does not fire
// back to back to catch up.
inline Unsigned64 next_deadline(Unsigned64 prev, Unsigned64 now, Mword interval)
{
  Unsigned64 next = prev + interval;
  if (next > now || !interval)
    return next;
  return prev + interval * ((now - prev) / interval + 1);
}

inline void advance(Mword interval)
{
  Timer_regs::set_cnthp_cval(next_deadline(cnthp_cval(), Timer_regs::cntpct(), interval));
}

} // namespace Tick_timer
