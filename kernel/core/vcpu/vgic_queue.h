#pragma once
// The kernel virtual interrupts of one vCPU context: those in list registers and
// those waiting for a free one. Runs on the context's home CPU with the CPU lock
// held; the caller says where the context stands (Vgic_target).
#include "core/vcpu/vgic_irq.h"

class Gic_h;
class Irq_base;
struct Vgic_state;

struct Vgic_target
{
  Vgic_state *state;    // the context's record in its vCPU state area
  bool guest_runs;      // an extended vCPU in its user mode (the guest)
  bool direct;          // and it is the current context: its interface is live
  Irq_base *notify;     // raised when an interrupt waits for a vCPU off its guest
};

class Vgic_queue
{
public:
  enum Dequeue_result : int
  {
    Not_queued = 0,
    From_pending = 1,
    From_lr = 2,
    Forced_active = 3,
    Forced_active_requeued = 4,
    Active_left = 5,
  };

  // Makes irq pending for the context: into a free list register when its guest
  // runs, else onto the pending list (raising the notification IRQ).
  void queue(Gic_h *gich, Vgic_target const &t, Mword descriptor, Vgic_irq *irq);
  // Withdraws irq; force takes it even when the guest has it active.
  Dequeue_result dequeue(Gic_h *gich, Vgic_target const &t, Vgic_irq *irq, bool force);
  // Moves waiting interrupts into free list registers of the live interface.
  void flush_pending(Gic_h *gich, Vgic_state *s);
  // The guest completed the kernel interrupts in the list registers of eoi_mask.
  void complete(Mword eoi_mask);

  Vgic_list &in_lr() { return _in_lr; }
  Vgic_list &pending() { return _pending; }

private:
  void place(Gic_h *gich, Vgic_state *s, Vgic_irq *irq, Mword descriptor, bool direct);

  Vgic_list _in_lr;
  Vgic_list _pending;
};
