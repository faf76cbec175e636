#pragma once
// An IRQ sender: an IRQ object attached to one thread with a label, which turns
// every hit into an empty message carrying that label, sent to the thread without
// blocking anybody. At most one message per object is in flight; hits that come
// meanwhile are remembered (edge) or left to the still-asserted line (level), and
// the line stays masked until the thread can take another one.
//
// The send state machine, per object:
//   idle --hit, attached--> in flight --taken or withdrawn--> idle
//   a hit while in flight adds Pending (masked; the completion unmasks);
//   an edge hit while detached adds Pending | Edge_detached, sent on the next attach;
//   destroy: Invalidated, then Destroyed at once when idle or at the in-flight
//   message's completion, which drops the reference destroy took.
//
// Written against Env, what the object needs of the thread layer, so that it runs
// on the host with stand-in threads. Env provides:
//   Thread                                     a class derived from Sender
//   Thread *current()
//   Thread *from_kobject(Kobject_iface *)      null when not a thread
//   Thread *from_receiver(::Thread *)          the receiver deliver_to is given
//   Obj_space::Cap lookup(Mword index)         in the caller's space
//   void get_ref(Thread *), put_ref(Thread *)  put_ref deletes on the last one
//   bool deliver_direct(Thread *, Sender *, Mword label)
//        when the thread waits for this sender now (closed on it, or open with
//        an empty list or this sender first): write the message, end its wait,
//        wake it; false otherwise
//   Prio_list *sender_list(Thread *)
//   void queued_at(Thread *, Sender *)         this sender was queued there
//   void left_sender_list(Thread *)            and was taken off it
//   void write_message(Thread *receiver, Mword label)   into its receive frame
//   void route(Irq_base *, Thread *)           pin to the thread's CPU
//   void receive(Thread *self, Mword obj_ref, Syscall_frame *, Sender *closed)
//   qb_utcb_t *scratch_utcb()
//   void *alloc_obj(), void free_obj(void *)   storage of one object
//   bool vcpu_attachable(Thread *)             an extended vCPU of this CPU
//   void vgic_queue(Thread *, Vgic_irq *)      pending in the thread's virtual GIC
//   int vgic_dequeue(Thread *, Vgic_irq *, bool force)   Vgic_queue's results
//
// Attached as a virtual interrupt (attach_vcpu), a hit becomes the object's
// virtual-interrupt record queued into the vCPU's virtual GIC instead of a
// message; the guest's end of interrupt completes it.
#include <new>
#include "core/sched/cpu_lock.h"
#include "core/vcpu/vgic_queue.h"
#include "objects/irq/irq_object.h"
#include "objects/caps/obj_space.h"
#include "platform/kassert.h"
#include "platform/kmem/memory_quota.h"

namespace Irq_sender_defs {

enum : Mword
{
  In_flight = 0x1,
  Pending = 0x2,        // unmask when the message completes
  Invalidated = 0x4,
  Destroyed = 0x8,
  Edge_detached = 0x10, // an edge hit while detached: send it on the next attach
  Detached_label = ~Mword(0),
  Queue_prio = 255,
  Op_attach = 0x10,      // label -10
  Op_detach = 1,         // label -18
  Op_attach_vcpu = 2,    // label -18
};

enum : int
{
  Attached = 0,
  Attach_gone = 1,       // the object is being destroyed
  Attach_busy = -16,     // the old vCPU's guest still has the interrupt active
};

inline char const *const type_name = "\033[37mIRQ ipc\033[m";

} // namespace Irq_sender_defs

template<typename Env>
class Irq_sender_t : public Irq, public Sender
{
public:
  using Target = typename Env::Thread;
  static Kobject_type_info const type_info;
  Kobject_dyn_type dyn_type() const override { return { &type_info, this }; }

  // A new detached, masked object with the level handler charged to quota; null
  // when the quota or the storage refuses (nothing is left charged).
  static Irq_sender_t *create(Memory_quota *quota);
  static Irq_sender_t *from_kobject(Kobject_iface *o) { return kobject_cast<Irq_sender_t>(o); }
  static void operator delete(Irq_sender_t *s, std::destroying_delete_t);

  // The hit handlers; interrupts off. A virtual-interrupt attachment has handlers of
  // its own, so that the message path tests nothing for it.
  template<bool Edge, bool Vcpu> static void hit_as(Irq_base *b, Mword);
  static constexpr Hit_func hit_edge = hit_as<true, false>;
  static constexpr Hit_func hit_level = hit_as<false, false>;
  static Hit_func hit_for(bool edge, bool vcpu)
  {
    return edge ? (vcpu ? hit_as<true, true> : hit_as<true, false>)
                : (vcpu ? hit_as<false, true> : hit_as<false, false>);
  }
  void switch_mode(bool is_edge) override { set_hit_func(hit_for(is_edge, _vcpu)); }

  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;
  qb_msg_tag_t handle_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);
  void destroy(Kobject **&reap_tail) override;
  bool put() override { return dec_ref(); }

  // Sender interface.
  void deliver_to(Thread *receiver, bool open) override;
  void receiver_aborted() override;
  void modify_label(Mword const *records, int count) override;

  // Attach to t with label (false: the object is being destroyed); detach: the
  // withdrawal result 0 or 1, or -2 when detached already.
  bool attach(Target *t, Mword label) { return attach_as(t, label, false) == Irq_sender_defs::Attached; }
  // vcpu: deliver as a virtual interrupt (label bits 0-9 the interrupt, 23 its
  // group, 24-28 its priority). Attached, Attach_gone or Attach_busy.
  int attach_as(Target *t, Mword label, bool vcpu);
  int detach();
  bool delivers_to_vcpu() const { return _vcpu; }
  // Label -1 op 4: unmask unless a message is in flight or destruction started.
  void unmask_op();

  Mword label() const { return _label; }
  Target *thread() const { return _thread; }
  Mword send_state() const { return _send_state; }
  Mword ref_cnt() const { return _ref_cnt; }
  bool is_edge() const { return hit_func() == hit_as<true, false> || hit_func() == hit_as<true, true>; }

private:
  explicit Irq_sender_t(Memory_quota *q) : Irq(hit_level, q) { _virq.owner = this; }
  ~Irq_sender_t() override;

  static Irq_sender_t *from_irq(Irq_base *b) { return static_cast<Irq_sender_t *>(static_cast<Irq *>(b)); }

  // What a hit does to the send state, under the lock: true when a message goes in
  // flight now, to be sent once the lock is released.
  [[gnu::always_inline]] bool start_edge_hit();
  [[gnu::always_inline]] bool start_level_hit();

  void inc_ref() { __atomic_add_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL); }
  bool dec_ref() { return __atomic_sub_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL) == 0; }
  void drop_ref()
  {
    if (dec_ref())
      delete this;
  }

  // A message or a virtual interrupt, as the attachment says.
  void send(Target *t)
  {
    if (_vcpu)
      send_as<true>(t);
    else
      send_as<false>(t);
  }
  template<bool Vcpu> void send_as(Target *t);
  void complete();
  // Moves the attachment from old to now; answers 0, or 1 when a queued message
  // was withdrawn from old.
  int switch_thread(Target *old, Target *now, int virq_withdrawn = -1);
  int switch_from_vcpu(Target *old, Target *now, int withdrawn);

  // The record queued into a vCPU's virtual GIC; its end of interrupt completes
  // the message.
  struct Virq : Vgic_irq
  {
    void eoi() override
    {
      Vgic_irq::eoi();
      owner->complete();
    }
    Mword descriptor() const override { return owner->_label & 0x1f8003ff; }
    Irq_sender_t *owner;
  };
  qb_msg_tag_t attach_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in);

  Mword _label = Irq_sender_defs::Detached_label;
  Target *_thread = nullptr;
  Mword _send_state = 0;
  Mword volatile _ref_cnt = 1;
  bool _vcpu = false;
  Virq _virq;
};

template<typename Env>
inline Kobject_type_base const irq_sender_bases[] = { KOBJECT_BASE(Irq_sender_t<Env>, Irq) };
template<typename Env>
Kobject_type_info const Irq_sender_t<Env>::type_info = { irq_sender_bases<Env>, 1,
                                                          sizeof(Irq_sender_t<Env>) };

// --- creation and deletion ----------------------------------------------------------

template<typename Env>
Irq_sender_t<Env> *Irq_sender_t<Env>::create(Memory_quota *quota)
{
  void *m = alloc_charged<Env>(quota);
  return m ? new (m) Irq_sender_t(quota) : nullptr;
}

template<typename Env>
Irq_sender_t<Env>::~Irq_sender_t()
{
  kassert(!_thread);
  kassert(_send_state & Irq_sender_defs::Destroyed);
  if (in_sender_list() && wait_queue())
    sender_dequeue(wait_queue());
}

template<typename Env>
void Irq_sender_t<Env>::operator delete(Irq_sender_t *s, std::destroying_delete_t)
{
  Memory_quota *q = s->quota();
  kassert(q);
  s->~Irq_sender_t();
  free_charged<Env>(s, q);
}

// --- hits -----------------------------------------------------------------------------

template<typename Env>
template<bool Edge, bool Vcpu>
void Irq_sender_t<Env>::hit_as(Irq_base *b, Mword)
{
  trace_trigger(b);
  Irq_sender_t *self = from_irq(b);
  assert_cpu_locked();
  Irq_lock_guard g(self);
  if (!(Edge ? self->start_edge_hit() : self->start_level_hit()))
    return;
  Target *t = self->_thread;
  g.release();
  self->template send_as<Vcpu>(t);
}

// A hit that cannot be sent now is remembered, with the line masked until the
// completion (or the next attach) sends it.
template<typename Env>
inline bool Irq_sender_t<Env>::start_edge_hit()
{
  using namespace Irq_sender_defs;
  if (!_thread)
    {
      _send_state |= Pending | Edge_detached;
      mask_and_ack();
      return false;
    }
  if (_send_state & (In_flight | Invalidated | Destroyed))
    {
      _send_state |= Pending;
      mask_and_ack();
      return false;
    }
  _send_state = In_flight;
  ack();
  return true;
}

// The line stays masked after every hit until an unmask: a hit that cannot be
// delivered is not remembered, the still-asserted line fires again.
template<typename Env>
inline bool Irq_sender_t<Env>::start_level_hit()
{
  using namespace Irq_sender_defs;
  mask_and_ack();
  if (!_thread || (_send_state & (In_flight | Invalidated | Destroyed)))
    return false;
  _send_state = In_flight;
  return true;
}

// --- delivery -------------------------------------------------------------------------

template<typename Env>
template<bool Vcpu>
void Irq_sender_t<Env>::send_as(Target *t)
{
  if (Vcpu)
    {
      Env::vgic_queue(t, &_virq);
      return;
    }
  if (Env::deliver_direct(t, this, _label))
    {
      complete();
      return;
    }
  // Before every thread of lower priority: an interrupt is urgent.
  Prio_list *l = Env::sender_list(t);
  set_wait_queue(l);
  sender_enqueue(l, Irq_sender_defs::Queue_prio);
  // A thread waiting for exactly this IRQ finds it when its receive phase comes.
  Env::queued_at(t, this);
}

template<typename Env>
void Irq_sender_t<Env>::complete()
{
  using namespace Irq_sender_defs;
  Irq_lock_guard g(this);
  _send_state &= ~Mword(In_flight);
  if ((_send_state & Invalidated) && !(_send_state & Destroyed))
    {
      _send_state |= Destroyed;
      g.release();
      drop_ref();
      return;
    }
  if (_send_state & Pending)
    {
      _send_state &= ~Mword(Pending);
      unmask();
    }
}

template<typename Env>
void Irq_sender_t<Env>::deliver_to(Thread *receiver, bool)
{
  Target *r = Env::from_receiver(receiver);
  sender_dequeue(Env::sender_list(r));
  set_wait_queue(nullptr);
  Env::left_sender_list(r);
  Env::write_message(r, _label);
  complete();
}

template<typename Env>
void Irq_sender_t<Env>::receiver_aborted()
{
  leave_aborted_wait_queue();
  complete();
}

template<typename Env>
void Irq_sender_t<Env>::modify_label(Mword const *records, int count)
{
  Irq_lock_guard g(this);
  _label = apply_label_records(_label, records, count);
}

// --- attachment -----------------------------------------------------------------------

template<typename Env>
int Irq_sender_t<Env>::attach_as(Target *t, Mword label, bool vcpu)
{
  using namespace Irq_sender_defs;
  Irq_cli_guard cli;
  Target *old;
  int withdrawn = -1;
  {
    Irq_lock_guard g(this);
    if (_send_state & (Invalidated | Destroyed))
      return Attach_gone;
    if (_thread == t && _vcpu == vcpu && !vcpu)
      {
        _label = label;
        return Attached;
      }
    if (_vcpu && _thread)
      {
        // Settled before anything changes: an interrupt the guest has active
        // stays where it is, and so does the attachment.
        withdrawn = Env::vgic_dequeue(_thread, &_virq, false);
        if (withdrawn == Vgic_queue::Active_left)
          return Attach_busy;
      }
    old = _thread;
    _label = label;
    if (_vcpu != vcpu)
      {
        set_hit_func(hit_for(is_edge(), vcpu));
        _vcpu = vcpu;
      }
    __atomic_thread_fence(__ATOMIC_RELEASE);
    _thread = t;
    Env::get_ref(t);
    Env::route(this, t);
  }
  inc_ref();
  switch_thread(old, t, withdrawn);
  drop_ref();
  return Attached;
}

template<typename Env>
int Irq_sender_t<Env>::detach()
{
  using namespace Irq_sender_defs;
  Irq_cli_guard cli;
  inc_ref();
  Target *old;
  int withdrawn = -1;
  {
    Irq_lock_guard g(this);
    if (!_thread)
      {
        g.release();
        drop_ref();
        return -2;
      }
    mask();
    if (is_edge())
      _send_state |= Pending;
    old = _thread;
    if (_vcpu)
      {
        withdrawn = Env::vgic_dequeue(old, &_virq, true);
        set_hit_func(hit_for(is_edge(), false));
        _vcpu = false;
      }
    _label = Detached_label;
    _thread = nullptr;
  }
  int r = switch_thread(old, nullptr, withdrawn);
  drop_ref();
  return r;
}

// The old attachment was a virtual interrupt, withdrawn with the given result.
template<typename Env>
int Irq_sender_t<Env>::switch_from_vcpu(Target *old, Target *now, int withdrawn)
{
  Env::put_ref(old);
  switch (withdrawn)
    {
    case Vgic_queue::From_pending:
    case Vgic_queue::From_lr:
    case Vgic_queue::Forced_active_requeued:
      // Not taken yet (or raised again): the message goes to the new attachment.
      if (now)
        {
          send(now);
          return 1;
        }
      complete();
      return 1;
    case Vgic_queue::Forced_active:
      complete();
      return 0;
    default:
      return 0;
    }
}

template<typename Env>
int Irq_sender_t<Env>::switch_thread(Target *old, Target *now, int virq_withdrawn)
{
  using namespace Irq_sender_defs;
  if (old && virq_withdrawn >= 0)
    return switch_from_vcpu(old, now, virq_withdrawn);
  if (!old)
    {
      Irq_lock_guard g(this);
      if (!(_send_state & Edge_detached))
        return 0;
      _send_state &= ~Mword(Edge_detached);
      if (!now)
        return 0;
      // The remembered hit becomes the message in flight before it is sent, so
      // that a hit meanwhile cannot start a second one; Pending stays, so that its
      // completion unmasks the line the hit masked.
      _send_state |= In_flight | Pending;
      g.release();
      send(now);
      return 0;
    }

  bool withdrawn = false;
  {
    Irq_cli_guard cli;
    Prio_list *l = Env::sender_list(old);
    if (in_sender_list() && wait_queue() == l)
      {
        sender_dequeue(l);
        set_wait_queue(nullptr);
        Env::left_sender_list(old);
        withdrawn = true;
      }
  }
  Env::put_ref(old);
  if (!withdrawn)
    return 0;
  if (now)
    {
      send(now);
      return 1;
    }
  {
    Irq_lock_guard g(this);
    if (is_edge() && !(_send_state & Invalidated))
      _send_state |= Edge_detached;
  }
  complete();
  return 1;
}

template<typename Env>
void Irq_sender_t<Env>::unmask_op()
{
  using namespace Irq_sender_defs;
  Irq_cli_guard cli;
  Irq_lock_guard g(this);
  if (_send_state & (In_flight | Invalidated | Destroyed))
    return;
  unmask();
}

// --- destruction ----------------------------------------------------------------------

template<typename Env>
void Irq_sender_t<Env>::destroy(Kobject **&reap_tail)
{
  using namespace Irq_sender_defs;
  kassert(!(_send_state & Invalidated));
  Irq_cli_guard cli;
  Irq::destroy(reap_tail);
  {
    Irq_lock_guard g(this);
    inc_ref();
    _send_state |= Invalidated;
  }
  detach();
  Irq_lock_guard g(this);
  // With a message in flight its completion sets Destroyed and drops the
  // reference taken here.
  if (!(_send_state & (In_flight | Destroyed)))
    {
      _send_state |= Destroyed;
      bool last = dec_ref();
      kassert(!last);
    }
}

// --- protocol -------------------------------------------------------------------------

template<typename Env>
void Irq_sender_t<Env>::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  invoke_shape(obj_ref, f, utcb, Env::scratch_utcb(),
               [this, rights](qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out) {
                 return handle_op(rights, tag, in, out);
               },
               [this, obj_ref, f] { Env::receive(Env::current(), obj_ref, f, this); });
}

template<typename Env>
qb_msg_tag_t Irq_sender_t<Env>::handle_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *)
{
  using namespace Irq_sender_defs;
  int label = qb_msg_tag_label(tag);
  unsigned words = qb_msg_tag_words(tag);
  Mword op = in->mr[0] & 0xffff;
  if (label == QB_PROTO_IRQ)
    return irq_protocol_op(words, op, [this] { unmask_op(); });
  if (words == 0)
    return error(QB_EINVAL);
  if (label == QB_PROTO_KOBJECT)
    return op == Op_attach ? attach_op(rights, tag, in) : error(QB_ENOSYS);
  if (label == QB_PROTO_IRQ_SENDER)
    {
      if (op == Op_detach)
        {
          if (!(rights & QB_CAP_RIGHT_S))
            return error(QB_EPERM);
          return qb_msg_tag(detach(), 0, 0, 0);
        }
      if (op == Op_attach_vcpu)
        return attach_op(rights, tag, in);
      return error(QB_ENOSYS);
    }
  return error(QB_EBADPROTO);
}

template<typename Env>
qb_msg_tag_t Irq_sender_t<Env>::attach_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in)
{
  if (!(rights & QB_CAP_RIGHT_S))
    return error(QB_EPERM);
  // The item follows the untyped words; the label is word 1 whatever their number.
  unsigned words = qb_msg_tag_words(tag);
  if (qb_msg_tag_items(tag) == 0 || words + 2 > QB_MSG_DATA_WORDS)
    return error(QB_EINVAL);
  qb_fpage_t fp = qb_fpage_from_raw(in->mr[words + 1]);
  if (qb_fpage_type(fp) != QB_FPAGE_OBJ)
    return ipc_error(in, QB_IPC_SEMSGOVERFLOW);
  Obj_space::Cap cap = Env::lookup(qb_fpage_index(fp));
  Target *t = cap.valid() ? Env::from_kobject(cap.obj) : nullptr;
  if (!t)
    return error(QB_EINVAL);
  if (!(cap.rights & QB_CAP_RIGHT_S))
    return error(QB_EPERM);
  bool vcpu = (in->mr[0] & 0xffff) == Irq_sender_defs::Op_attach_vcpu
              && qb_msg_tag_label(tag) == QB_PROTO_IRQ_SENDER;
  // Delivery as a virtual interrupt needs an extended vCPU on this CPU.
  if (vcpu && !Env::vcpu_attachable(t))
    return error(QB_EINVAL);
  switch (attach_as(t, in->mr[1], vcpu))
    {
    case Irq_sender_defs::Attached:
      return qb_msg_tag(0, 0, 0, 0);
    case Irq_sender_defs::Attach_busy:
      return error(QB_EBUSY);
    default:
      return ipc_error(in, QB_IPC_ENOT_EXISTENT);
    }
}
