#include <new>
#include "objects/irq/irq_chip_virt.h"
#include "core/thread.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"
#include "platform/irq/irq_base.h"
#include "platform/proc.h"

namespace {

// Only a virtual-table pointer; built in place by the constructor table.
alignas(Irq_chip_virt) unsigned char virt_chip[sizeof(Irq_chip_virt)];

struct Irqs_off
{
  Proc::Status saved = Proc::cli_save();
  ~Irqs_off() { Proc::sti_restore(saved); }
};

Irq_base **slot_of(Irq_base const *irq) { return reinterpret_cast<Irq_base **>(irq->pin()); }

} // namespace

Irq_chip_virt *Irq_chip_virt::chip() { return reinterpret_cast<Irq_chip_virt *>(virt_chip); }

bool Irq_chip_virt::alloc(Irq_base **slot, Irq_base *irq)
{
  if (__atomic_load_n(slot, __ATOMIC_ACQUIRE))
    return false;
  Irqs_off cli;
  Proc::Status s = irq->lock();
  // The slot is claimed before the object leaves its current binding, so that a
  // slot taken meanwhile refuses without breaking an interrupt that works.
  Irq_base *expected = nullptr;
  if (!__atomic_compare_exchange_n(slot, &expected, irq, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
    {
      irq->unlock(s);
      return false;
    }
  irq->chip()->unbind(irq);
  irq->set_binding(chip(), reinterpret_cast<Mword>(slot));
  irq->switch_mode(true);
  irq->unlock(s);
  return true;
}

void Irq_chip_virt::free(Irq_base **slot)
{
  Irqs_off cli;
  Irq_base *irq = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (!irq)
    return;
  Proc::Status s = irq->lock();
  if (irq->chip() == chip() && slot_of(irq) == slot)
    chip()->unbind(irq);
  irq->unlock(s);
}

void Irq_chip_virt::unbind(Irq_base *irq)
{
  Irq_base *expected = irq;
  __atomic_compare_exchange_n(slot_of(irq), &expected, nullptr, false, __ATOMIC_ACQ_REL,
                              __ATOMIC_RELAXED);
  irq->unbind_to_soft();
}

Irq_base **Irq_chip_virt::thread_slot(Thread *t, Slot s)
{
  if (s == Slot::Deletion)
    return t->del_irq_slot();
  return t->vgic_notify_slot();
}

void Irq_chip_virt::free_thread_slots(Thread *t)
{
  free(thread_slot(t, Slot::Deletion));
  free(thread_slot(t, Slot::Virq_notify));
}

void Irq_chip_virt::construct() { new (virt_chip) Irq_chip_virt(); }

KERNEL_INIT(INIT_PRIO_SOFT_IRQ_CHIP)
{
  Irq_chip_virt::construct();
  Thread::irq_slots_free = Irq_chip_virt::free_thread_slots;
}
