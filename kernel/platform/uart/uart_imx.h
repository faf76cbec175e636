#pragma once
// Driver of the board's UART: polled output, polled or interrupt-driven input.
#include "platform/types.h"

class Register_block;

class Uart_imx
{
public:
  enum Reg : Mword
  {
    URXD = 0x00, UTXD = 0x40, UCR1 = 0x80, UCR2 = 0x84, UCR3 = 0x88, UCR4 = 0x8c,
    UFCR = 0x90, USR1 = 0x94, USR2 = 0x98, UBIR = 0xa4, UBMR = 0xa8,
  };

  enum Bits : Mword
  {
    UCR1_uarten = 0x0001,
    UCR2_aten = 0x0400,         // receive aging timer
    UCR4_drdy_irq = 0x0001,     // receive-data-ready interrupt
    USR1_trdy = 0x2000,         // transmitter ready for a byte
    USR1_awake = 0x0010,        // wake-up status, cleared by the interrupt acknowledge
    USR2_rdr = 0x0001,          // receive data ready
    USR2_txdc = 0x0008,         // transmission complete
  };

  // A transmitter that never gets ready must not hang the kernel: each wait ends
  // after this many status reads (and the byte is written anyway).
  enum : unsigned { Max_poll = 3000000 };

  explicit Uart_imx(uint8_t type) : _type(type) {}

  virtual bool startup(Register_block *regs);
  virtual ~Uart_imx() {}
  virtual void shutdown();
  virtual bool change_mode(Mword mode, Mword baud);
  virtual int getchar(bool blocking = true);
  virtual int char_avail();
  virtual int write(char const *s, size_t count, bool blocking = true);
  virtual void irq_ack();
  virtual bool enable_rcv_irq(bool enable);

  Register_block *regs() const { return _regs; }
  uint8_t type() const { return _type; }

private:
  bool wait_for(Mword reg, Mword bit);

  Register_block *_regs = nullptr;
  uint8_t _type;
};
