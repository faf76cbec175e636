#include "platform/irq/irq_chip_gen.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_boot_alloc.h"
#include "platform/panic.h"

void Irq_chip_gen::init_pins(Mword nr_pins)
{
  _nr_pins = nr_pins;
  _irqs = static_cast<Irq_base **>(irq_boot_alloc(nr_pins * sizeof(Irq_base *)));
  _reserved = static_cast<Mword *>(irq_boot_alloc((nr_pins + 31) / 32 * sizeof(Mword)));
  if (!_irqs || !_reserved)
    panic("%s: no boot memory for %lu interrupt pins", chip_type(), nr_pins);
}

bool Irq_chip_gen::reserve(Mword pin)
{
  Byte_spin_guard g(_lock);
  if (pin >= _nr_pins || _irqs[pin] || reserved(pin))
    return false;
  _reserved[pin / 32] |= Mword(1) << (pin % 32);
  return true;
}

bool Irq_chip_gen::alloc(Irq_base *irq, Mword pin, bool init)
{
  {
    Byte_spin_guard g(_lock);
    if (pin >= _nr_pins || reserved(pin) || _irqs[pin])
      return false;
    __atomic_store_n(&_irqs[pin], irq, __ATOMIC_RELEASE);
  }
  irq->set_binding(this, pin);
  if (init)
    {
      irq->switch_mode(is_edge_triggered(pin));
      if (irq->enabled())
        unmask(pin);
      else
        mask(pin);
    }
  return true;
}

void Irq_chip_gen::unbind(Irq_base *irq)
{
  Byte_spin_guard g(_lock);
  Mword pin = irq->pin();
  // Only the pin's own object leaves the array: an object that merely claims this
  // chip must not free, or mask, somebody else's pin.
  if (pin < _nr_pins && _irqs[pin] == irq)
    {
      mask(pin);
      __atomic_store_n(&_irqs[pin], nullptr, __ATOMIC_RELEASE);
    }
  irq->unbind_to_soft();
}

Irq_base *Irq_chip_gen::irq(Mword pin) const
{
  if (pin >= _nr_pins)
    return nullptr;
  return __atomic_load_n(&_irqs[pin], __ATOMIC_ACQUIRE);
}
