#pragma once
// How the key ring raises its input event: the interrupt object's hit handler.
class Irq_base;

namespace Vkey_event {
void raise(Irq_base *irq);
}
