#include "platform/delay.h"
#include "platform/proc.h"
#include "debugger/telv.h"

namespace {
inline Unsigned64 cntpct()
{
  Mword lo, hi;
  asm volatile("isb\n\tmrrc p15, 0, %0, %1, c14" : "=r"(lo), "=r"(hi));
  return (Unsigned64(hi) << 32) | lo;
}
inline Mword cntfrq() { Mword v; asm volatile("mrc p15, 0, %0, c14, c0, 0" : "=r"(v)); return v; }
}

namespace Delay {

// Until the generic timer's scalers are set up, scale by the counter frequency.
Unsigned64 clock_us()
{
  Mword f = cntfrq();
  if (!f)
    return 0;
  Unsigned64 c = cntpct();
  return (c / f) * 1000000 + (c % f) * 1000000 / f;
}

void delay_us(Unsigned64 us)
{
  Unsigned64 t0 = clock_us();
  while (clock_us() - t0 < us)
    Proc::yield();
}

void delay_ms(Unsigned64 ms) { delay_us(ms * 1000); }

} // namespace Delay

namespace Telv {
Unsigned64 clock_us() { return Delay::clock_us(); }
}
