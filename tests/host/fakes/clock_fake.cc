#include "fakes/fakes.h"
#include "platform/delay.h"
#include "debugger/telv.h"

namespace Delay {
Unsigned64 clock_us() { return Fake::now_us; }
void delay_us(Unsigned64 us) { Fake::now_us += us; }
void delay_ms(Unsigned64 ms) { Fake::now_us += ms * 1000; }
}

namespace Telv {
Unsigned64 clock_us() { return Fake::now_us; }
}
