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
//   void write_message(Thread *receiver, Mword label)   into its receive frame
//   void route(Irq_base *, Thread *)           pin to the thread's CPU
//   void receive(Thread *self, Mword obj_ref, Syscall_frame *, Sender *closed)
//   qb_utcb_t *scratch_utcb()
//   void *alloc_obj(), void free_obj(void *)   storage of one object
#include <new>
#include "core/sched/cpu_lock.h"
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

  // The hit handlers; interrupts off.
  static void hit_edge(Irq_base *b, Mword);
  static void hit_level(Irq_base *b, Mword);
  void switch_mode(bool is_edge) override { set_hit_func(is_edge ? hit_edge : hit_level); }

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
  bool attach(Target *t, Mword label);
  int detach();
  // Label -1 op 4: unmask unless a message is in flight or destruction started.
  void unmask_op();

  Mword label() const { return _label; }
  Target *thread() const { return _thread; }
  Mword send_state() const { return _send_state; }
  Mword ref_cnt() const { return _ref_cnt; }
  bool is_edge() const { return hit_func() == &hit_edge; }

private:
  explicit Irq_sender_t(Memory_quota *q) : Irq(hit_level, q) {}
  ~Irq_sender_t() override;

  static Irq_sender_t *from_irq(Irq_base *b) { return static_cast<Irq_sender_t *>(static_cast<Irq *>(b)); }

  void inc_ref() { __atomic_add_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL); }
  bool dec_ref() { return __atomic_sub_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL) == 0; }
  void drop_ref()
  {
    if (dec_ref())
      delete this;
  }

  void send(Target *t);
  void complete();
  // Moves the attachment from old to now; answers 0, or 1 when a queued message
  // was withdrawn from old.
  int switch_thread(Target *old, Target *now);
  qb_msg_tag_t attach_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in);

  Mword _label = Irq_sender_defs::Detached_label;
  Target *_thread = nullptr;
  Mword _send_state = 0;
  Mword volatile _ref_cnt = 1;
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
  if (!quota->alloc(Quota_charge))
    return nullptr;
  void *m = Env::alloc_obj();
  if (!m)
    {
      quota->free(Quota_charge);
      return nullptr;
    }
  return new (m) Irq_sender_t(quota);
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
  Env::free_obj(s);
  q->free(Quota_charge);
}

// --- hits -----------------------------------------------------------------------------

template<typename Env>
void Irq_sender_t<Env>::hit_edge(Irq_base *b, Mword)
{
  trace_trigger(b);
  using namespace Irq_sender_defs;
  Irq_sender_t *self = from_irq(b);
  assert_cpu_locked();
  Irq_lock_guard g(self);
  if (!self->_thread)
    {
      self->_send_state |= Pending | Edge_detached;
      self->mask_and_ack();
      return;
    }
  if (self->_send_state & (In_flight | Invalidated | Destroyed))
    {
      self->_send_state |= Pending;
      self->mask_and_ack();
      return;
    }
  self->_send_state = In_flight;
  self->ack();
  Target *t = self->_thread;
  g.release();
  self->send(t);
}

template<typename Env>
void Irq_sender_t<Env>::hit_level(Irq_base *b, Mword)
{
  trace_trigger(b);
  using namespace Irq_sender_defs;
  Irq_sender_t *self = from_irq(b);
  assert_cpu_locked();
  Irq_lock_guard g(self);
  // The line stays masked after every hit until an unmask: a hit that cannot be
  // delivered is not remembered, the still-asserted line fires again.
  self->mask_and_ack();
  if (!self->_thread || (self->_send_state & (In_flight | Invalidated | Destroyed)))
    return;
  self->_send_state = In_flight;
  Target *t = self->_thread;
  g.release();
  self->send(t);
}

// --- delivery -------------------------------------------------------------------------

template<typename Env>
void Irq_sender_t<Env>::send(Target *t)
{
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
bool Irq_sender_t<Env>::attach(Target *t, Mword label)
{
  using namespace Irq_sender_defs;
  Irq_cli_guard cli;
  Target *old;
  {
    Irq_lock_guard g(this);
    if (_send_state & (Invalidated | Destroyed))
      return false;
    if (_thread == t)
      {
        _label = label;
        return true;
      }
    old = _thread;
    _label = label;
    __atomic_thread_fence(__ATOMIC_RELEASE);
    _thread = t;
    Env::get_ref(t);
    Env::route(this, t);
  }
  inc_ref();
  switch_thread(old, t);
  drop_ref();
  return true;
}

template<typename Env>
int Irq_sender_t<Env>::detach()
{
  using namespace Irq_sender_defs;
  Irq_cli_guard cli;
  inc_ref();
  Target *old;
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
    _label = Detached_label;
    _thread = nullptr;
  }
  int r = switch_thread(old, nullptr);
  drop_ref();
  return r;
}

template<typename Env>
int Irq_sender_t<Env>::switch_thread(Target *old, Target *now)
{
  using namespace Irq_sender_defs;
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
  // Delivery as a virtual interrupt needs a vCPU thread, and no thread is one
  // before the virtual GIC exists.
  if ((in->mr[0] & 0xffff) == Irq_sender_defs::Op_attach_vcpu && qb_msg_tag_label(tag) == QB_PROTO_IRQ_SENDER)
    return error(QB_EINVAL);
  if (!attach(t, in->mr[1]))
    return ipc_error(in, QB_IPC_ENOT_EXISTENT);
  return qb_msg_tag(0, 0, 0, 0);
}
