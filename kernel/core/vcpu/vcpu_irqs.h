#pragma once
// The two interrupts of vCPU support, per CPU: the virtual timer (PPI 27), which
// fires while a guest's timer registers are loaded, and the virtual GIC's
// maintenance interrupt (PPI 25).
#include "platform/irq/irq_base.h"
#include "platform/per_cpu/cpu_number.h"

class Vcpu_irq : public Irq_base
{
public:
  enum : Mword { Maintenance_ppi = 25, Vtimer_ppi = 27 };
  explicit Vcpu_irq(Hit_func f) : Irq_base(f) {}
  void switch_mode(bool) override {}
};

namespace Vcpu_irqs {
void vtimer_handle(Irq_base *irq, Mword);
void maintenance_handle(Irq_base *irq, Mword);
// Attaches both on this CPU; the kernel does not run without them.
void attach(Cpu_number cpu);
// Whether the physical virtual-timer interrupt is unmasked on this CPU.
bool vtimer_unmasked(Cpu_number cpu);
// Masks or unmasks it on this CPU; the chip is touched only on a change.
void set_vtimer_masked(bool masked);
}
