#include "platform/uart/serial_esc.h"
#include "platform/uart/kernel_uart.h"
#include "platform/console/kout.h"
#include "platform/kernel_options.h"

namespace Serial_esc {

Mword volatile mode = Off;

void init()
{
  if (Kernel_options::get().has(Kernel_options::F_noserial))
    return;
  Kernel_uart *uart = Kernel_uart::instance();
  if (uart->failed())
    return;

  if (mode == Irq)
    {
      if (uart->irq() != -1)
        {
          if (uart->setup_irq())
            {
              kprintf("SERIAL ESC: allocated IRQ %d for serial uart\n", uart->irq());
              kputs("Not using serial hack in slow timer handler.");
              return;
            }
          // The escape still works, polled by the tick.
          kprintf("SERIAL ESC: could not allocate IRQ %d for serial uart\n", uart->irq());
        }
      else
        kputs("SERIAL ESC: not supported");
      mode = Tick_poll;
    }

  if (mode == Tick_poll)
    {
      kputs("SERIAL ESC: No IRQ for specified uart port.");
      kputs("Using serial hack in slow timer handler.");
    }
}

} // namespace Serial_esc
