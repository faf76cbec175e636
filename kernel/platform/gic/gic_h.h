#pragma once
// The GIC's hypervisor control interface (GICH): the list registers through which
// extended vCPUs receive their virtual interrupts. The kernel owns the registers;
// each vCPU keeps its copy in its Vgic_state while it does not run. The registers
// are banked per CPU; every operation runs on the vCPU's home CPU with the CPU lock
// held.
#include "platform/gic/vgic_state.h"

class Register_block;

class Gic_h
{
public:
  enum : Address
  {
    Gich_phys = 0x00a04000, Gich_size = 0x1000,
    Gicv_phys = 0x00a06000,   // the virtual CPU interface a monitor maps for its guest
  };

  explicit Gic_h(Register_block &regs) : _regs(regs) {}
  virtual ~Gic_h() = default;

  // The operations in the order of the interface.
  // Copies the live interface into s; false (nothing saved) when it was off.
  virtual bool save_state(Vgic_state *s);
  virtual void disable();
  // Loads s into the interface when returning to the guest with the interface on,
  // else switches it off. Every value is checked first: s is the monitor's memory.
  virtual void load_state(Vgic_state const *s, bool to_user, bool saved);
  virtual void save_and_disable(Vgic_state *s);
  virtual void disable_again() { disable(); }
  // Puts a kernel interrupt into the lowest free list register: its number + 1,
  // or 0 when all are in use. direct: the interface is live (the vCPU runs here).
  virtual unsigned inject(Vgic_state *s, Mword descriptor, bool direct);
  // Takes the kernel interrupt out of list register n. True when it is active
  // there: it stays (and with force the register is no longer the kernel's).
  virtual bool clear(Vgic_state *s, unsigned n, bool direct, bool force);
  // The kernel list registers the guest completed (out); true when no other
  // maintenance reason remains.
  virtual bool handle_eoi(Vgic_state *s, Mword *eoi_mask);
  virtual unsigned version() const { return 2; }
  virtual Address gicv_base() const { return Gicv_phys; }
  // A new extended vCPU's record; panics when the GIC has fewer than four list
  // registers.
  virtual void init_state(Vgic_state *s);

  // The CPU-independent instance, null when the GIC has no virtual interface.
  static Gic_h *instance;
  // Builds the instance at boot: maps the registers, switches the interface off.
  static void init();

private:
  Mword rd(Mword r) const;
  void wr(Mword r, Mword v);
  static void dsb();

  Register_block &_regs;
};
