#pragma once
// The software chip "Soft": a chip without hardware, for interrupt objects bound to
// no pin (the global instance) and for kernel objects that raise their one software
// interrupt themselves (the embedded form).
#include "platform/irq/irq_chip.h"

class Irq_chip_soft : public Irq_chip
{
public:
  void mask(Mword) override {}
  void unmask(Mword) override {}
  void ack(Mword) override {}
  void mask_and_ack(Mword) override {}
  int set_mode(Mword, Mword) override { return 0; }
  bool is_edge_triggered(Mword) const override { return true; }
  bool set_cpu(Mword, unsigned) override { return false; }
  // The global chip's: the object goes back to the global chip, pin 0.
  void unbind(Irq_base *irq) override;
  char const *chip_type() const override { return "Soft"; }

  // The global instance. Its address is fixed from the start, so interrupt objects
  // built before the constructor table reaches it can already point at it.
  static Irq_chip_soft *sw_chip();
  // Builds the global instance (the constructor table does it at boot; tests call it).
  static void construct_global();
};

// A soft chip inside a kernel object that offers exactly one software pin, pin 0.
class Irq_chip_soft_embedded : public Irq_chip_soft
{
public:
  // Detaches irq only while it is bound here at pin 0 and is the bound object.
  void unbind(Irq_base *irq) override;

  Irq_base *bound() const { return __atomic_load_n(&_irq, __ATOMIC_ACQUIRE); }
  // The bound-object word itself, for a reader that watches it (the key ring).
  Irq_base *const volatile *bound_slot() const { return &_irq; }
  // Enters irq as the bound object if none is; false when another one is bound. The
  // owner sets the object's binding and mode around it.
  bool enter(Irq_base *irq);

private:
  Irq_base *_irq = nullptr;
};
