// The interrupt-chip side of the UART's receive interrupt needs the board's GIC (the
// serial-escape system test covers it); here setup_irq only reaches the UART.
#include "fake_uart_irq.h"
#include "platform/uart/kernel_uart.h"

bool fake_uart_irq_refused = false;

bool Kernel_uart::setup_irq()
{
  if (fake_uart_irq_refused)
    return false;
  enable_rcv_irq();
  return true;
}
