#pragma once
// A chip with an array of pins: which object each pin is bound to, and which pins are
// reserved so that nobody may bind them.
#include "platform/byte_spin_lock.h"
#include "platform/irq/irq_chip.h"

class Irq_chip_gen : public Irq_chip
{
public:
  // Masks the object's pin and sends the object back to the global soft chip.
  void unbind(Irq_base *irq) override;

  // True when the pin was free and not yet reserved; it is reserved now.
  virtual bool reserve(Mword pin);
  // Binds irq to a free, unreserved pin. With init, the object chooses its handler
  // for the pin's trigger mode and the pin is masked or unmasked as the object's
  // enabled flag says.
  virtual bool alloc(Irq_base *irq, Mword pin, bool init);
  // The object bound to the pin; null when none or the pin is out of range.
  virtual Irq_base *irq(Mword pin) const;
  virtual Mword nr_pins() const { return _nr_pins; }

protected:
  constexpr Irq_chip_gen() = default;
  // Takes the pin array and bitmap from boot memory; fatal when there is none.
  void init_pins(Mword nr_pins);

private:
  bool reserved(Mword pin) const { return _reserved[pin / 32] & (Mword(1) << (pin % 32)); }

  Byte_spin_lock _lock;
  Mword _nr_pins = 0;
  Irq_base **_irqs = nullptr;
  Mword *_reserved = nullptr;
};
