#include "platform/vkey/vkey_event.h"

// Bound to the interrupt object's hit handler once the interrupt-chip layer exists.
void Vkey_event::raise(Irq_base *) {}
