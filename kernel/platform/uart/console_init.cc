// The kernel console and the kernel UART's places in the constructor table.
#include "platform/console/kernel_console.h"
#include "platform/init_calls.h"
#include "platform/uart/kernel_uart.h"
#include "platform/uart/serial_esc.h"

// The console first, so that the UART can register with it. Stage 1 makes the
// second Kernel_uart::init call.
KERNEL_INIT(INIT_PRIO_KERNEL_CONSOLE)
{
  Kernel_console::create();
  Kernel_uart::init(Kernel_uart::From_ctor_list);
}

KERNEL_INIT(INIT_PRIO_SERIAL_ESC)
{
  Serial_esc::init();
}
