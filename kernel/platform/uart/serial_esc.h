#pragma once
// The serial escape: keys typed on the kernel UART reach the key ring (and an ESC
// the kernel debugger) by the UART's receive interrupt or by the timer tick polling.
#include "platform/types.h"

namespace Serial_esc {

enum Mode : Mword
{
  Off = 0,
  Tick_poll = 1,    // the timer tick polls the UART for keys
  Irq = 2,          // keys arrive by the UART's receive interrupt
};

// Set to Irq by stage 1 when the options ask for the serial escape; init may lower
// it to Tick_poll when the UART has no interrupt.
extern Mword volatile mode;

// Sets the escape up for the mode and reports how keys will arrive.
void init();

} // namespace Serial_esc
