#pragma once
// The board's interrupt controller, a GIC version 2: the chip that owns every
// hardware interrupt pin, and the interrupt manager around it.
#include "platform/byte_spin_lock.h"
#include "platform/irq/irq_chip_gen.h"
#include "platform/irq/irq_mgr.h"

class Register_block;

class Gic : public Irq_chip_gen
{
public:
  enum : Address
  {
    Dist_phys = 0x00a01000, Dist_size = 0x10000,
    Cpu_phys = 0x00a02000, Cpu_size = 0x2000,
  };

  enum : Mword
  {
    Max_cpus = 16,
    Nr_sgis = 16,
    Nr_ppis_and_sgis = 32,
    Priority = 0xa0,           // every interrupt's
    Pmr_value = 0xf0,          // lets priority 0xa0 through
    Sgis_enabled = 0x1e,       // SGIs 1-4, the inter-processor interrupts
    First_spurious = 1020,
    Id_mask = 0x3ff,
  };

  enum : int { Einval = -22 };

  // Builds the interrupt manager and its GIC, maps the registers and sets up the
  // distributor and the boot CPU's interface. Fatal when there is no memory.
  static void init();

  // Talks to the hardware only through dist and cpu; set_up does the work of init.
  Gic(Register_block &dist, Register_block &cpu) : _dist(dist), _cpu(cpu) {}

  // The distributor (shared interrupts off, level, priority 0xa0, to this CPU), the
  // pin array, and CPU 0's interface; returns the number of interrupts.
  Mword set_up();

  // Per-pin operations; mask, unmask and mask_and_ack need interrupts masked.
  void mask(Mword pin) override;
  void unmask(Mword pin) override;
  void ack(Mword pin) override;
  void mask_and_ack(Mword pin) override;
  int set_mode(Mword pin, Mword mode) override;
  bool is_edge_triggered(Mword pin) const override;
  bool set_cpu(Mword pin, unsigned cpu) override;
  char const *chip_type() const override { return "GIC"; }
  // Pins 0-31 are per CPU: an object already bound at its pin is accepted again, so
  // that each CPU can attach its own copy of a per-CPU interrupt.
  bool alloc(Irq_base *irq, Mword pin, bool init) override;

  virtual void softint_cpu(unsigned cpu, Mword sgi);
  virtual void softint_bcast(Mword sgi);
  virtual void softint_mask(Mword sgi, Mword targets);
  // This CPU's banked distributor registers (unless resuming) and its interface.
  virtual void init_ap(unsigned cpu, bool resume);
  // Moves the CPU's interrupts to CPU 0 and switches its interface off.
  virtual void cpu_deinit(unsigned cpu);
  virtual unsigned version() const { return 2; }
  virtual void set_priority(Mword pin, unsigned priority);
  virtual unsigned get_priority(Mword pin) const;
  virtual Mword get_pmr() const;
  virtual void set_pmr(Mword pmr);
  // Reads the interrupt id; SGIs are ended at once.
  virtual Mword acknowledge();
  // Makes a shared or private interrupt pending again (the debugger hands on what it
  // took while it waited for a key).
  void set_pending(Mword pin);

  // The interrupt-entry handler: acknowledges the interrupt and calls its object.
  static void irq_entry();
  // irq_entry's work on this chip.
  void handle_irq();

  // The target word of a CPU, in the form GICD_SGIR expects (bits 16-23).
  Mword target_word(unsigned cpu) const { return _targets[cpu]; }

  static Gic *gic_chip;   // the chip the interrupt entry serves
  static Gic *ipi_chip;   // the chip inter-processor interrupts are sent through

private:
  void init_distributor_cpu(unsigned cpu);
  void init_cpu_interface();
  void move_irqs(unsigned from, unsigned to);
  void send_sgi(Mword value);

  Register_block &_dist;
  Byte_spin_lock _dist_lock;
  Register_block &_cpu;
  Mword _targets[Max_cpus] = {};
};

// The interrupt manager of this board: one GIC, whose pins are the global numbers.
class Gic_mgr : public Irq_mgr
{
public:
  Gic_mgr(Register_block &dist, Register_block &cpu) : _gic(dist, cpu) {}

  // Sets up the GIC and then makes itself the manager and its GIC the IPI chip.
  void set_up();

  Chip_pin chip(Mword irq) const override { return { const_cast<Gic *>(&_gic), irq }; }
  Mword nr_irqs() const override { return _gic.nr_pins(); }

  Gic *gic() { return &_gic; }

private:
  Gic _gic;
};

namespace Pic {
// Interrupt set-up of a further CPU, on that CPU.
void init_ap(unsigned cpu, bool resume);
}
