#pragma once
// The interrupt objects of the four IPIs: built and attached once on the boot CPU,
// shared by all CPUs (each SGI's handler works on the CPU that took it), never
// detached or destroyed.
#include "platform/irq/irq_base.h"
#include "platform/types.h"

// The hit handlers, called as handler(object, 0) by the interrupt entry; they
// ignore their arguments. Defined by the kernel's binding (ipi_binding.cc).
struct Thread_ipi
{
  static void serve_request_ipi(Irq_base *, Mword);
  static void serve_global_request_ipi(Irq_base *, Mword);
  static void serve_debug_ipi(Irq_base *, Mword);
  static void serve_timer_ipi(Irq_base *, Mword);
};

class Ipi_irq : public Irq_base
{
public:
  explicit Ipi_irq(Hit_func hit) : Irq_base(hit) {}
  // An SGI has no trigger mode to follow.
  void switch_mode(bool) override {}
};

class Ipi_irqs
{
public:
  // Builds the objects, unmasks all but the timer IPI in software and attaches them
  // through the interrupt manager; a failed attach stops the kernel.
  Ipi_irqs();

  // Once, on the boot CPU, after the interrupt manager exists.
  static void init();
  static Ipi_irqs *get();

  Ipi_irq remote_rq_ipi;
  Ipi_irq glbl_remote_rq_ipi;
  Ipi_irq debug_ipi;
  Ipi_irq timer_ipi;

private:
  static void attach(Ipi_irq *irq, Mword ipi, char const *expr);
};
