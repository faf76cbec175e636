#include "platform/uart/uart_console.h"
#include "platform/uart/uart_imx.h"
#include "platform/static_object.h"

namespace {
// The board's console UART is of type 3 (its divider values).
enum : uint8_t { Kernel_uart_type = 3 };
Static_object<Uart_imx> kernel_uart_driver;
}

Uart_imx *Uart_console::_uart;

int Uart_console::write(char const *buf, size_t len)
{
  if (!_uart)
    return -1;
  return _uart->write(buf, len, true);
}

int Uart_console::getchar(bool blocking)
{
  if (!_uart)
    return -1;
  return _uart->getchar(blocking);
}

int Uart_console::char_avail()
{
  if (!_uart)
    return -1;
  return _uart->char_avail();
}

bool Uart_console::startup(Register_block *regs, int irq, Mword, bool resume)
{
  _irq = irq;
  // A resume reuses the driver; one that was never built is built now.
  if (!resume || !_uart)
    _uart = kernel_uart_driver.construct(Kernel_uart_type);
  if (!_uart->startup(regs))
    return false;
  set_state(state() | Enabled);
  return true;
}

void Uart_console::enable_rcv_irq()
{
  if (_uart)
    _uart->enable_rcv_irq(true);
}

void Uart_console::disable_rcv_irq()
{
  if (_uart)
    _uart->enable_rcv_irq(false);
}

void Uart_console::irq_ack()
{
  if (_uart)
    _uart->irq_ack();
}

#ifndef __arm__
void Uart_console::reset_for_test()
{
  _uart = nullptr;
  kernel_uart_driver = Static_object<Uart_imx>();
}
#endif
