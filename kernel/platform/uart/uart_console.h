#pragma once
// Puts the kernel's UART driver behind the Console interface.
#include "platform/console/console.h"

class Register_block;
class Uart_imx;

class Uart_console : public Console
{
public:
  Uart_console() : Console(0) {}

  int write(char const *buf, size_t len) override;
  int getchar(bool blocking = true) override;
  int char_avail() override;
  Mword get_attributes() const override { return Uart | In | Out; }

  // Starts the driver on regs; unless resuming, builds the kernel's one driver
  // first. Input and output are enabled when the driver starts. The driver
  // parameter of the options is accepted but not used by this UART.
  bool startup(Register_block *regs, int irq, Mword param, bool resume);

  // Without a driver (a refused configuration) these do nothing: the debugger
  // calls them on every entry and exit whether the UART works or not.
  void enable_rcv_irq();
  void disable_rcv_irq();
  void irq_ack();

  int irq() const { return _irq; }
  static Uart_imx *uart() { return _uart; }

#ifndef __arm__
  static void reset_for_test();
#endif

protected:
  int _irq = -1;

private:
  static Uart_imx *_uart;
};
