#pragma once
// The interrupt-entry pointer: the one function the IRQ exception path calls, with
// interrupts masked, for every interrupt. The interrupt controller's set-up installs
// its own.

namespace Irq_entry {
typedef void (*Handler)();

// The handler until the controller is set up: an interrupt then is a kernel bug.
[[noreturn]] void invalid_handler();
void set_handler(Handler h);
Handler handler();
}

extern "C" {
// The pointer itself, for the vector to load and call.
extern Irq_entry::Handler volatile irq_entry_handler;
// Calls it; for callers that prefer a function.
void irq_entry_dispatch();
}
