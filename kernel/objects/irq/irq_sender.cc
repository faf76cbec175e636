// The kernel's IRQ senders: the thread layer behind the send state machine, and
// the factory's creator for kind -18.
#include "objects/irq/irq_sender.h"
#include "objects/irq/irq_kinds.h"
#include "core/thread.h"
#include "core/timeout/timeout.h"
#include "objects/base/factory_registry.h"
#include "objects/irq/irq_object_slab.h"
#include "objects/base/kobject_helper.h"
#include "objects/mem/space.h"
#include "objects/ipc/thread_object.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"
#include "platform/cpu/cpu.h"
#include "platform/gic/gic_h.h"
#include "platform/irq/irq_chip_soft.h"
#include "core/vcpu/vcpu_state.h"

struct Kernel_irq_sender_env
{
  using Thread = ::Thread;

  static Thread *current() { return Thread::current_thread(); }
  static Thread *from_kobject(Kobject_iface *o) { return Thread_object::from_kobject(o); }
  static Thread *from_receiver(Thread *t) { return t; }

  static Obj_space::Cap lookup(Mword index)
  {
    Space *s = Space::of(current());
    return s ? s->obj_space().lookup(index) : Obj_space::Cap{ nullptr, 0 };
  }

  static void get_ref(Thread *t) { t->inc_ref(); }
  static void put_ref(Thread *t)
  {
    if (t->dec_ref())
      t->delete_self();
  }

  static bool deliver_direct(Thread *t, Sender *s, Mword label)
  {
    if ((t->state() & Thread_ipc_mask) != Thread_receive_wait)
      return deliver_upcall(t, s, label);
    if (Sender *p = t->ipc_partner())
      {
        if (p != s)
          return false;
      }
    else
      {
        Prio_list_elem *first = t->sender_list()->first();
        if (first && first != static_cast<Prio_list_elem *>(s))
          return false;
      }
    Syscall_frame *r = t->rcv_regs();
    if (!r)
      return false;
    end_wait(t, r, label);
    return true;
  }

  // A vCPU with its interrupts on takes the message as an upcall.
  [[gnu::noinline]] static bool deliver_upcall(Thread *t, Sender *s, Mword label)
  {
    if (!t->takes_vcpu_ipc_upcall(s))
      return false;
    t->open_for_vcpu_ipc_upcall(s);
    end_wait(t, t->rcv_regs(), label);
    return true;
  }

  static void end_wait(Thread *t, Syscall_frame *r, Mword label)
  {
    r->tag = 0;
    r->label = label;
    t->state_del(Thread_ipc_mask);
    if (Timeout *to = t->timeout())
      {
        to->reset();
        t->set_timeout(nullptr);
      }
    t->activate();
  }

  static Prio_list *sender_list(Thread *t) { return t->sender_list(); }
  static void queued_at(Thread *t, Sender *s)
  {
    t->sync_vcpu_ipc_pending();
    if (t->is_partner(s))
      t->set_sender_queued();
  }
  static void left_sender_list(Thread *t) { t->sync_vcpu_ipc_pending(); }

  static void write_message(Thread *receiver, Mword label)
  {
    Syscall_frame *r = receiver->rcv_regs();
    r->tag = 0;
    r->label = label;
  }

  static void route(Irq_base *irq, Thread *t)
  {
    // A software pin has nowhere to go; a thread that never ran has no CPU yet.
    if (irq->chip() == Irq_chip_soft::sw_chip() || t->home_cpu().is_nil())
      return;
    irq->chip()->set_cpu(irq->pin(), t->home_cpu().value());
  }

  static void receive(Thread *self, Mword obj_ref, Syscall_frame *f, Sender *closed)
  {
    Sender *from = (obj_ref & QB_OP_OPEN_WAIT) ? nullptr : closed;
    self->do_ipc(qb_msg_tag_from_raw(f->tag), 0, nullptr, true, from, f->timeout, f, 0);
  }

  static qb_utcb_t *scratch_utcb() { return Kobject_invoke::scratch_utcb(); }

  // The virtual GIC of a vCPU is changed on its home CPU only.
  static bool vcpu_attachable(Thread *t)
  {
    if (!(t->state() & Thread_ext_vcpu_enabled) || !Gic_h::instance)
      return false;
    Cpu_number home = t->home_cpu();
    return home == current_cpu() || home.is_nil()
           || !(Cpu::online_mask() & (Mword(1) << home.value()));
  }

  static Vgic_target vgic_target(Thread *t)
  {
    Mword const guest = Thread_ext_vcpu_enabled | Thread_vcpu_user;
    Vgic_state *s = reinterpret_cast<Vgic_state *>(t->vcpu_state() + Vcpu_state::Vgic);
    return Vgic_target{ s, (t->state() & guest) == guest, t == current(), t->vgic_notify() };
  }

  static void vgic_queue(Thread *t, Vgic_irq *irq)
  {
    t->vgic().queue(Gic_h::instance, vgic_target(t), irq->descriptor(), irq);
  }

  static int vgic_dequeue(Thread *t, Vgic_irq *irq, bool force)
  {
    // A dead thread's state area may be gone with its task: the record is left
    // alone, the interrupt only taken off the lists.
    if (t->state() & Thread_dead)
      {
        if (!irq->linked())
          return Vgic_queue::Not_queued;
        int r = irq->lr ? Vgic_queue::From_lr : Vgic_queue::From_pending;
        irq->unlink();
        irq->lr = 0;
        irq->queued = 0;
        return r;
      }
    return t->vgic().dequeue(Gic_h::instance, vgic_target(t), irq, force);
  }
  static void *alloc_obj() { return Irq_slab::alloc(); }
  static void free_obj(void *o) { Irq_slab::free(o); }
};

template class Irq_sender_t<Kernel_irq_sender_env>;
using Irq_sender = Irq_sender_t<Kernel_irq_sender_env>;

static_assert(sizeof(Irq_sender) <= Irq_slab::Elem_size, "an IRQ sender fits one slab element");

namespace {

Kobject_iface *create_irq_sender(Memory_quota *quota, Space *, qb_msg_tag_t, qb_utcb_t *, qb_utcb_t *,
                                 int *err, unsigned *words)
{
  *words = 0;
  Irq_sender *s = Irq_sender::create(quota);
  if (!s)
    {
      *err = QB_ENOMEM;
      return nullptr;
    }
  return static_cast<Kobject *>(s);
}

} // namespace

KERNEL_INIT(INIT_PRIO_FACTORY_FUNCTIONS)
{
  Factory_registry::register_creator(QB_PROTO_IRQ_SENDER, create_irq_sender);
}

Kobject_type_info const *Irq_kinds::sender_type() { return &Irq_sender::type_info; }

bool Irq_kinds::sender_state(Kobject_iface *o, Sender_state *s)
{
  Irq_sender *i = Irq_sender::from_kobject(o);
  if (!i)
    return false;
  *s = Sender_state{ i->label(), i->thread(), i->in_sender_list() };
  return true;
}
