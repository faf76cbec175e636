#pragma once
// The interrupt manager: maps a global interrupt number to its chip and pin.
#include "platform/types.h"

class Irq_base;
class Irq_chip_gen;

class Irq_mgr
{
public:
  struct Chip_pin
  {
    Irq_chip_gen *chip;   // null: no such interrupt
    Mword pin;
  };

  // Where a message-signalled interrupt would write; unused on this board.
  struct Msi_info
  {
    Unsigned64 addr;
    Mword data;
  };

  enum : int { Enosys = -38 };

  virtual Mword legacy_override(Mword irq) { return irq; }
  virtual Chip_pin chip(Mword irq) const = 0;
  virtual Mword nr_irqs() const = 0;
  virtual Mword nr_msis() const { return 0; }
  virtual int msg(Mword irq, Unsigned64 src, Msi_info *info)
  {
    (void)irq; (void)src; (void)info;
    return Enosys;
  }
  virtual void set_cpu(Mword irq, unsigned cpu) { (void)irq; (void)cpu; }
  virtual ~Irq_mgr() = default;

  // The manager is boot-time memory: deleting it only warns.
  static void operator delete(void *p);

  // Binds irq to the chip and pin of the global number; false when there is no such
  // interrupt or the chip refuses the pin.
  bool gsi_attach(Irq_base *irq, Mword gsi, bool init);

  // Null until the interrupt controller is initialised.
  static Irq_mgr *mgr;
};
