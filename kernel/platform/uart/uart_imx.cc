#include "platform/uart/uart_imx.h"
#include "platform/uart/register_block.h"

namespace {

// Baud-rate divider (UBIR, UBMR) per UART type; the driver takes the rate from the
// type, not from the requested baud rate.
struct Divider { uint16_t ubir, ubmr; };
constexpr Divider dividers[] = {
  { 836, 9999 }, { 15, 434 }, { 15, 288 }, { 15, 347 }, { 15, 104 }, { 15, 108 },
};

} // namespace

bool Uart_imx::startup(Register_block *regs)
{
  _regs = regs;
  if (_type < sizeof(dividers) / sizeof(dividers[0]))
    {
      _regs->write32(UBIR, dividers[_type].ubir);
      _regs->write32(UBMR, dividers[_type].ubmr);
    }
  _regs->write32(UCR1, UCR1_uarten);
  // Software reset off, receiver and transmitter on, 8-bit words, RTS ignored.
  _regs->write32(UCR2, 0x4027);
  _regs->write32(UCR3, 0x0004);
  _regs->write32(UCR4, 0x8000);
  // Receiver trigger level 1, reference-clock divider field 4, transmitter trigger 8.
  _regs->write32(UFCR, 0x2201);
  return true;
}

void Uart_imx::shutdown() { _regs->write32(UCR1, 0); }

bool Uart_imx::change_mode(Mword, Mword) { return true; }

int Uart_imx::char_avail() { return (_regs->read32(USR2) & USR2_rdr) ? 1 : 0; }

int Uart_imx::getchar(bool blocking)
{
  if (blocking)
    while (!char_avail())
      ;
  else if (!char_avail())
    return -1;
  return _regs->read32(URXD) & 0xff;
}

bool Uart_imx::wait_for(Mword reg, Mword bit)
{
  for (unsigned n = 0; n < Max_poll; ++n)
    if (_regs->read32(reg) & bit)
      return true;
  return false;
}

int Uart_imx::write(char const *s, size_t count, bool blocking)
{
  for (size_t i = 0; i < count; ++i)
    {
      if (!blocking && !(_regs->read32(USR1) & USR1_trdy))
        return i;
      wait_for(USR1, USR1_trdy);
      _regs->write32(UTXD, static_cast<unsigned char>(s[i]));
    }
  if (blocking)
    wait_for(USR2, USR2_txdc);
  return count;
}

void Uart_imx::irq_ack()
{
  if (_regs->read32(USR1) & USR1_awake)
    _regs->write32(USR1, USR1_awake);
}

bool Uart_imx::enable_rcv_irq(bool enable)
{
  if (enable)
    {
      _regs->write32(UCR2, _regs->read32(UCR2) | UCR2_aten);
      _regs->write32(UCR4, _regs->read32(UCR4) | UCR4_drdy_irq);
    }
  else
    _regs->write32(UCR4, _regs->read32(UCR4) & ~Mword(UCR4_drdy_irq));
  return true;
}
