#include "layout.h"
#include "uart.h"
#include <stdint.h>

namespace {

enum : uint32_t
{
  Utxd = 0x40, Ucr1 = 0x80, Ucr2 = 0x84, Usr1 = 0x94,
  Ucr1_uarten = 1u << 0,
  Ucr2_srst = 1u << 0, Ucr2_txen = 1u << 2, Ucr2_ws = 1u << 5, Ucr2_irts = 1u << 14,
  Usr1_trdy = 1u << 13,
};

volatile uint32_t &reg(uint32_t off)
{ return *reinterpret_cast<volatile uint32_t *>(BOOT_UART_BASE + off); }

void putc(char c)
{
  while (!(reg(Usr1) & Usr1_trdy))
    ;
  reg(Utxd) = uint8_t(c);
}

} // namespace

void uart_puts(char const *s)
{
  // The previous stage may have left the transmitter off; the baud rate stays its.
  reg(Ucr1) = reg(Ucr1) | Ucr1_uarten;
  reg(Ucr2) = reg(Ucr2) | Ucr2_srst | Ucr2_txen | Ucr2_ws | Ucr2_irts;
  for (; *s; ++s)
    {
      if (*s == '\n')
        putc('\r');
      putc(*s);
    }
}
