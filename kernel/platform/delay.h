#pragma once
// Microsecond clock and busy waits on the generic timer.
#include "platform/types.h"

namespace Delay {
Unsigned64 clock_us();
void delay_us(Unsigned64 us);
void delay_ms(Unsigned64 ms);
}
