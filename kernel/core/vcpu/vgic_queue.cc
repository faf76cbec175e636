#include "core/vcpu/vgic_queue.h"
#include "platform/gic/gic_h.h"
#include "platform/irq/irq_base.h"
#include "platform/kassert.h"

void Vgic_queue::place(Gic_h *gich, Vgic_state *s, Vgic_irq *irq, Mword descriptor, bool direct)
{
  irq->lr = static_cast<unsigned char>(gich->inject(s, descriptor, direct));
  if (irq->lr)
    {
      _in_lr.append(irq);
      irq->injected();
    }
  else
    _pending.insert_by_priority(irq, descriptor);
}

void Vgic_queue::queue(Gic_h *gich, Vgic_target const &t, Mword descriptor, Vgic_irq *irq)
{
  if (irq->linked())
    {
      // Raised again before the guest completed it: once more after its EOI. (The
      // virtual timer's pending bit is the monitor's to rewrite, so a raise of an
      // interrupt that is queued already, or waits, is not the kernel's error.)
      if (irq->lr)
        irq->queued = 1;
      return;
    }
  kassert(!irq->lr);
  if (!t.guest_runs || !gich)
    {
      _pending.insert_by_priority(irq, descriptor);
      if (t.notify)
        t.notify->hit();
      return;
    }
  place(gich, t.state, irq, descriptor, t.direct);
}

Vgic_queue::Dequeue_result Vgic_queue::dequeue(Gic_h *gich, Vgic_target const &t, Vgic_irq *irq, bool force)
{
  if (!irq->linked())
    return Not_queued;
  Dequeue_result r;
  if (!irq->lr)
    r = From_pending;
  else if (!gich->clear(t.state, irq->lr - 1, t.direct, force))
    r = From_lr;
  else if (!force)
    return Active_left;
  else
    r = irq->queued ? Forced_active_requeued : Forced_active;
  irq->unlink();
  irq->lr = 0;
  irq->queued = 0;
  return r;
}

void Vgic_queue::flush_pending(Gic_h *gich, Vgic_state *s)
{
  while (Vgic_irq *irq = _pending.first())
    {
      kassert(!irq->lr);
      unsigned lr = gich->inject(s, irq->descriptor(), true);
      if (!lr)
        return;
      irq->unlink();
      irq->lr = static_cast<unsigned char>(lr);
      _in_lr.append(irq);
      irq->injected();
    }
}

void Vgic_queue::complete(Mword eoi_mask)
{
  _in_lr.for_each_safe([this, eoi_mask](Vgic_irq *irq) {
    if (!irq->lr || !(eoi_mask & (Mword(1) << (irq->lr - 1))))
      return;
    irq->unlink();
    irq->eoi();
    irq->lr = 0;
    if (irq->queued)
      {
        irq->queued = 0;
        _pending.insert_by_priority(irq, irq->descriptor());
      }
  });
}
