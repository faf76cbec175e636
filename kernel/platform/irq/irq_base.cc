#include "platform/irq/irq_base.h"
#include "platform/irq/irq_chip.h"
#include "platform/irq/irq_chip_soft.h"

Irq_base::Irq_base(Hit_func hit)
: _hit(hit), _chip(Irq_chip_soft::sw_chip()), _pin(0), _flags(0)
{}

void Irq_base::unbind_to_soft()
{
  _pin = 0;
  _chip = Irq_chip_soft::sw_chip();
}

void Irq_base::unmask()
{
  Mword old = __atomic_fetch_or(&_flags, Mword(F_enabled), __ATOMIC_ACQ_REL);
  if (!(old & F_enabled))
    _chip->unmask(_pin);
}

void Irq_base::mask()
{
  Mword old = __atomic_fetch_and(&_flags, ~Mword(F_enabled), __ATOMIC_ACQ_REL);
  if (old & F_enabled)
    _chip->mask(_pin);
}

void Irq_base::mask_and_ack()
{
  Mword old = __atomic_fetch_and(&_flags, ~Mword(F_enabled), __ATOMIC_ACQ_REL);
  if (old & F_enabled)
    _chip->mask_and_ack(_pin);
  else
    _chip->ack(_pin);
}
