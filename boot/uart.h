#pragma once
// The loader's only output: an error text on the i.MX UART1 before it stops.
void uart_puts(char const *s);
