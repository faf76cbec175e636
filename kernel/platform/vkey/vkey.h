#pragma once
// The key input ring: characters typed on the serial console, filled from interrupt
// context by check() and read by the kernel log object.
#include "platform/types.h"

class Irq_base;

namespace Vkey {

enum Echo : uint8_t { Echo_none = 0, Echo_cr = 1, Echo_lf = 2 };

// The slot of the interrupt object raised when input arrives in an empty ring.
void set_irq(Irq_base *const volatile *slot);
void enable_receive();
bool receive_enabled();
void set_echo(Echo mode);

// Moves waiting console input into the ring; false when the ESC key asks for the
// kernel debugger.
bool check();

// The character at the read index, -1 when empty; clear() removes it.
int get();
void clear();

#ifndef __arm__
void reset_for_test();
#endif

} // namespace Vkey
