#include "core/context.h"
#include "core/vcpu/vcpu_guest.h"
#include "core/vcpu/vcpu_irqs.h"
#include "core/vcpu/vcpu_upcall.h"
#include "core/vcpu/vtimer_rule.h"
#include "platform/gic/gic_h.h"
#include "platform/init_calls.h"
#include "platform/irq/irq_chip.h"
#include "platform/irq/irq_chip_gen.h"
#include "platform/irq/irq_chip_soft.h"
#include "platform/irq/irq_mgr.h"
#include "platform/kassert.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/static_object.h"
#include "platform/timer/timer_regs.h"

namespace {

enum : Mword { Cntv_imask = 0x2, Max_cpus = 16, Trigger_mode = 3 };

struct Vcpu_irq_pair
{
  Vcpu_irq maintenance{ Vcpu_irqs::maintenance_handle };
  Vcpu_irq vtimer{ Vcpu_irqs::vtimer_handle };
};

Static_object<Vcpu_irq_pair> irqs;
unsigned char vtimer_unmasked_on[Max_cpus];

void ack(Irq_base *irq)
{
  if (irq->chip() != Irq_chip_soft::sw_chip())
    irq->chip()->ack(irq->pin());
}

void mask_vtimer(Irq_base *irq)
{
  unsigned cpu = current_cpu().value();
  if (__atomic_load_n(&vtimer_unmasked_on[cpu], __ATOMIC_RELAXED))
    {
      irq->chip()->mask(irq->pin());
      __atomic_store_n(&vtimer_unmasked_on[cpu], 0, __ATOMIC_RELAXED);
    }
}

void attach_one(Vcpu_irq *irq, Mword ppi, char const *expr)
{
  if (!Irq_mgr::mgr || !Irq_mgr::mgr->gsi_attach(irq, ppi, false))
    assert_fail(expr, __FILE__, __LINE__, __builtin_return_address(0));
  Irq_mgr::Chip_pin cp = Irq_mgr::mgr->chip(ppi);
  cp.chip->set_mode_irq(irq, cp.pin, Trigger_mode);
  irq->chip()->unmask(irq->pin());
}

void attach_further_cpu(void *, Cpu_number cpu) { Vcpu_irqs::attach(cpu); }

} // namespace

bool Vcpu_irqs::vtimer_unmasked(Cpu_number cpu)
{
  return __atomic_load_n(&vtimer_unmasked_on[cpu.value()], __ATOMIC_RELAXED);
}

void Vcpu_irqs::set_vtimer_masked(bool masked)
{
  Vcpu_irq *irq = &irqs.get()->vtimer;
  unsigned char &unmasked = vtimer_unmasked_on[current_cpu().value()];
  if (masked == !__atomic_load_n(&unmasked, __ATOMIC_RELAXED))
    return;
  if (masked)
    irq->chip()->mask(irq->pin());
  else
    irq->chip()->unmask(irq->pin());
  __atomic_store_n(&unmasked, masked ? 0 : 1, __ATOMIC_RELAXED);
}

void Vcpu_irqs::vtimer_handle(Irq_base *irq, Mword)
{
  Context *c = current();
  Mword vt = c->vtimer_irq().flags;
  switch (Vtimer_rule::decide(c->state(), &vt))
    {
    case Vtimer_rule::Action::Silence:
      // Whoever armed the timer gets it silenced; it is nobody's guest's.
      Timer_regs::set_cntv_ctl(Timer_regs::cntv_ctl() | Cntv_imask);
      break;
    case Vtimer_rule::Action::Upcall:
      // The monitor handles the guest's timer itself: quiet until the guest arms
      // it again.
      Timer_regs::set_cntv_ctl(Timer_regs::cntv_ctl() | Cntv_imask);
      Vcpu_upcall::from_irq(c, Vcpu_state::Irq_vtimer);
      break;
    case Vtimer_rule::Action::Inject:
      c->vtimer_irq().flags = vt;
      c->vgic().queue(Gic_h::instance,
                      Vgic_target{ reinterpret_cast<Vgic_state *>(c->vcpu_state() + Vcpu_state::Vgic),
                                   true, true, c->vgic_notify() },
                      c->vtimer_irq().descriptor(), &c->vtimer_irq());
      break;
    case Vtimer_rule::Action::Keep_pending:
      c->vtimer_irq().flags = vt;
      break;
    }
  mask_vtimer(irq);
  ack(irq);
}

void Vcpu_irqs::maintenance_handle(Irq_base *irq, Mword)
{
  Context *c = current();
  Mword const guest = Thread_ext_vcpu_enabled | Thread_vcpu_user;
  if ((c->state() & guest) == guest && Gic_h::instance)
    {
      Vgic_state *s = reinterpret_cast<Vgic_state *>(c->vcpu_state() + Vcpu_state::Vgic);
      Mword eoi;
      if (Gic_h::instance->handle_eoi(s, &eoi))
        {
          c->vgic().complete(eoi);
          c->vgic().flush_pending(Gic_h::instance, s);
          Vcpu_guest::sync_vtimer_mask(c);
        }
      else if (!Vcpu_upcall::from_irq(c, Vcpu_state::Irq_maintenance))
        // A reason for the monitor, who cannot hear of it now: the guest runs on
        // with the interface quiet (its state kept) rather than with the
        // interrupt asserted.
        Gic_h::instance->save_and_disable(s);
    }
  else if (Gic_h::instance)
    // Nobody's guest runs: the interface has no business signalling.
    Gic_h::instance->disable();
  ack(irq);
}

void Vcpu_irqs::attach(Cpu_number cpu)
{
  if (cpu.value() >= Max_cpus)
    return;
  attach_one(&irqs.get()->maintenance, Vcpu_irq::Maintenance_ppi,
             "Irq_mgr::mgr->gsi_attach(this, _irq, false)");
  attach_one(&irqs.get()->vtimer, Vcpu_irq::Vtimer_ppi, "Irq_mgr::mgr->gsi_attach(this, _irq, false)");
  __atomic_store_n(&vtimer_unmasked_on[cpu.value()], 1, __ATOMIC_RELAXED);
}

KERNEL_INIT(INIT_PRIO_LATE_VCPU_IRQS)
{
  irqs.construct();
  Vcpu_irqs::attach(Cpu_number::boot_cpu());
  Per_cpu_data::add_ctor(attach_further_cpu, nullptr);
}
