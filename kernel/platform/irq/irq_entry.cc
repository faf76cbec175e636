#include "platform/irq/irq_entry.h"
#include "platform/panic.h"

extern "C" {
Irq_entry::Handler volatile irq_entry_handler = Irq_entry::invalid_handler;
}

namespace Irq_entry {

void invalid_handler()
{
  panic("Invalid IRQ handler.");
}

void set_handler(Handler h) { irq_entry_handler = h; }
Handler handler() { return irq_entry_handler; }

} // namespace Irq_entry

extern "C" void irq_entry_dispatch()
{
  irq_entry_handler();
}
