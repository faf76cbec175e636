#include "platform/delay.h"
#include "platform/proc.h"
#include "platform/timer/timer.h"
#include "platform/timer/timer_regs.h"
#include "debugger/telv.h"

namespace Delay {

Unsigned64 clock_us()
{
  Unsigned64 c = Timer_regs::cntpct();
  if (Timer::scalers_ready())
    return Timer::cnt_to_us(c);
  // Before the timer's set-up (early console waits), scale by the frequency directly.
  Mword f = Timer_regs::cntfrq();
  if (!f)
    return 0;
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
