#include "platform/panic.h"

// Until the interrupt-chip layer takes over, no interrupt is expected.
static void unexpected_irq() { panic("Invalid IRQ handler."); }
extern "C" { void (*irq_entry_pointer)() = unexpected_irq; }
