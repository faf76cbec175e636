// The interrupt-chip side of the UART's receive interrupt needs the board's GIC (the
// serial-escape system test covers it); here setup_irq only reaches the UART.
#include "platform/uart/kernel_uart.h"

void Kernel_uart::setup_irq() { enable_rcv_irq(); }
