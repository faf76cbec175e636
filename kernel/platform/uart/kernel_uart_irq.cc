// The kernel UART's receive interrupt.
//
// Stand-in until the interrupt-chip layer and the key input ring exist: setup_irq
// only enables the receive interrupt at the UART, and the handler only acknowledges
// it there. Still to come, behind the same two functions:
//  - setup_irq: look up the chip and pin of the UART's interrupt number, let the chip
//    allocate the pin for the UART interrupt object, route it to the boot CPU,
//    unmask it, and mark console input as available for the key ring;
//  - handle_irq: after the UART acknowledge, mask-and-ack (or ack) at the chip and
//    unmask, then hand the typed keys to the key ring; an ESC enters the debugger
//    with the reason "IRQ ENTRY".
#include "platform/uart/kernel_uart.h"

void Kernel_uart::setup_irq()
{
  enable_rcv_irq();
}

void Kernel_uart::handle_irq(Irq_base *, Mword)
{
  instance()->irq_ack();
}
