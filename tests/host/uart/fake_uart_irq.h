#pragma once
// The host stand-in of the UART interrupt's set-up: true makes the interrupt
// controller refuse the pin.
extern bool fake_uart_irq_refused;
