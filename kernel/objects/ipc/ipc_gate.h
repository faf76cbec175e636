#pragma once
// An IPC gate: the object through which clients reach a server thread. A gate
// names one bound thread and a label; invoking it is an IPC to that thread, and
// the server receives the label with the rights of the sender's capability in its
// two low bits, so one server thread tells many served objects apart by label.
//
// Each gate carries two interfaces. The plain one only forwards. The control one
// forwards too, but answers label -10 messages itself (bind, read the label, the
// generic kernel-object operation). Mapping a control capability without the
// class right c downgrades it to the plain interface, which is how servers hand
// out gates clients cannot rebind.
//
// A gate may be unbound: a sender then sleeps in the gate's wait queue until a
// bind (it then sends to the new thread), the gate's destruction (error 4), its
// send timeout (error 2) or a cancel (error 6).
//
// The algorithms are written against Env, what the gate needs of the thread layer,
// so that they run on the host with stand-in threads; Kernel_gate_env binds them to
// the kernel's threads. Env provides:
//   Thread                          a class derived from Sender
//   Thread *current()
//   Thread *from_kobject(Kobject_iface *)          null when not a thread
//   Obj_space::Cap lookup(Space *, Mword index)    invalid for no table / no slot
//   void get_ref(Thread *), put_ref(Thread *)      put_ref deletes on the last one
//   Space *space_of(Thread const *)
//   Mword debug_id(Thread const *)
//   void trigger_deletion_irq(Thread *)            interrupts off; none: nothing
//   unsigned own_prio(Thread *)                    of its embedded scheduling context
//   Unsigned64 now_us()
//   Mword state(Thread *), void state_change(Thread *, Mword del, Mword add)
//   void sleep(Thread *self, Unsigned64 const *deadline, Pred keep_waiting)
//        arms the send timeout (deadline null: none), schedules while
//        keep_waiting() holds, disarms what is still armed
//   void activate(Thread *)
//   void do_ipc(Thread *self, qb_msg_tag_t, Mword label, Thread *partner, bool rcv,
//               Sender *rcv_from, Mword timeout, Syscall_frame *, Mword rights)
//   void wait_grace_period()
//   qb_utcb_t *scratch_utcb()                      reply area of a send-only call
//   void *alloc_obj(), void free_obj(void *)       storage of one gate object
#include <new>
#include "core/entry/syscall.h"
#include "core/ipc/ipc_timeouts.h"
#include "core/ipc/sender.h"
#include "core/thread.h"
#include "core/thread_state.h"
#include "core/timeout/thread_ipc_timeout.h"
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"
#include "objects/base/kobject.h"
#include "objects/caps/obj_space.h"
#include "platform/byte_spin_lock.h"
#include "platform/kmem/memory_quota.h"
#include "platform/proc.h"
#include "qb/abi.h"

class Space;

namespace Ipc_gate_defs {

enum : Mword
{
  // Charged to the quota per gate, whatever the object's size on this build.
  Quota_charge = 68,
  // The class right that keeps a capability on the control interface.
  Right_ctl = 0x20,
  Op_bind = 0x10,
  Op_info = 0x11,
  // The full IPC part of the thread state, cleared when a blocked sender wakes.
  Ipc_wake_mask = 0x1fc,
};

// The debugger's name of the type.
inline char const *const type_name = "\033[35mGate\033[m";

// "IPC Gate invoke": payload words 1-3 the gate's debug id, the bound thread's
// debug id and the label word passed on.
extern Telv_log_event invoke_log_event;
int print_trace(Tb_entry const *e, char *buf, size_t size);

inline qb_msg_tag_t error(int e) { return qb_msg_tag(-e, 0, 0, 0); }

inline void fail_ipc(Syscall_frame *f, qb_utcb_t *utcb, Mword code)
{
  utcb->error = code;
  f->tag = QB_MSG_TAG_ERROR;
}

// Where the thread item of a creation or bind request lies: the two words right
// after the untyped words, when the tag announces an item and both words lie
// inside the message registers.
inline bool thread_item(qb_msg_tag_t tag, qb_utcb_t const *utcb, qb_map_item *item)
{
  unsigned words = qb_msg_tag_words(tag);
  if (qb_msg_tag_items(tag) == 0 || words + 2 > QB_MSG_DATA_WORDS)
    return false;
  item->ctl = utcb->mr[words];
  item->fpage = qb_fpage_from_raw(utcb->mr[words + 1]);
  return true;
}

} // namespace Ipc_gate_defs

template<typename Env> class Ipc_gate_obj_t;

// The gate proper, and its plain interface.
template<typename Env>
class Ipc_gate_t : public Kobject
{
public:
  using Gate_thread = typename Env::Thread;
  static Kobject_type_info const type_info;

  Gate_thread *thread() const { return __atomic_load_n(&_thread, __ATOMIC_ACQUIRE); }
  // The same for the system-call entry's fast path, which goes on only with a thread
  // homed on its own CPU: what it reads of the thread was written on this CPU, and
  // RCU keeps the thread while interrupts are off.
  Gate_thread *thread_on_fast_path() const { return __atomic_load_n(&_thread, __ATOMIC_RELAXED); }
  // Whether the debugger traces forwarding invocations (the fast path does not).
  static bool invoke_logged() { return TELV_LOG_SITE_TYPE(Ipc_gate_defs::invoke_log_event); }
  Mword label() const { return _label; }
  Memory_quota *quota() const { return _quota; }
  bool has_waiters() const { return !_wait_queue.empty(); }
  // The senders sleeping until the gate is bound (the debugger's sender list).
  Prio_list const *waiters() const { return &_wait_queue; }

  // The kernel's own creation: a gate charged to q, bound to t when given. Answers
  // the plain interface, or null when the quota or the storage refuses.
  static Kobject_iface *create(Memory_quota *q, Gate_thread *t, Mword label);

  // Forwarding: an IPC to the bound thread with label | rights.
  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override
  { forward(obj_ref, rights, f, utcb); }

  // The generic destroy, then the thread goes and every blocked sender fails.
  void destroy(Kobject **&reap_tail) override;
  // After the grace period: freed now unless a sender that slept on the gate has
  // not yet left it (the last one frees it then).
  bool put() override
  { return __atomic_or_fetch(&_users, Put_done, __ATOMIC_ACQ_REL) == Put_done; }

  void forward(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb);
  // The control protocol (label -10) of a caller in space caller.
  qb_msg_tag_t control_op(Space *caller, Mword rights, qb_msg_tag_t tag, qb_utcb_t *in,
                          qb_utcb_t *out);

protected:
  Ipc_gate_t(Memory_quota *q, Gate_thread *t, Mword label) : _thread(t), _label(label), _quota(q) {}
  ~Ipc_gate_t() override { wake_all(true); }

  bool bound_into(Space *s) const
  {
    Gate_thread *t = thread();
    return t && Env::space_of(t) == s;
  }
  void fire_thread_deletion_irq();

private:
  // Sleeps until a bind, the gate's destruction, the send timeout or a cancel:
  // 0 (woken, or nothing to wait for), QB_IPC_SETIMEOUT or QB_IPC_SECANCELED.
  // *slept: the sender slept and holds the gate (leave() when done with it).
  Mword block(Gate_thread *self, Mword timeout_pair, qb_utcb_t *utcb, bool *slept);
  // gone: the gate is being destroyed, and the woken senders must not touch it again
  // (they fail with error 4 on their own).
  void wake_all(bool gone = false);
  qb_msg_tag_t bind(Space *caller, Mword rights, qb_msg_tag_t tag, qb_utcb_t *in);
  void log_invoke(Gate_thread *partner, Mword label_word);

  // A sender that slept on the gate has left it; the last one frees a gate whose
  // deletion is waiting for it. Nothing of the gate may be touched afterwards.
  void leave()
  {
    if (__atomic_sub_fetch(&_users, 1, __ATOMIC_ACQ_REL) == Put_done)
      delete static_cast<Kobject *>(this);
  }

  enum : Mword { Put_done = 0x80000000 };

  Gate_thread *_thread;
  Mword _label;
  Memory_quota *_quota;
  Prio_list _wait_queue;
  Byte_spin_lock _wait_lock;
  // Bit 31: deletion asked to free the gate; bits 0-30: senders that slept on it and
  // still read it.
  Mword _users = 0;
};

// The control interface: its operations answer for the object it sits in.
template<typename Env>
class Ipc_gate_ctl_t : public Kobject_iface
{
public:
  static Kobject_type_info const type_info;

  // Label -10 with a send phase: the control protocol; everything else forwards.
  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;
  // Without the right c the capability names the plain interface.
  Kobject_iface *downgrade(Mword removed_rights) override;

protected:
  ~Ipc_gate_ctl_t() override = default;

private:
  Ipc_gate_obj_t<Env> *obj() { return static_cast<Ipc_gate_obj_t<Env> *>(this); }
};

// The object as allocated: the gate, then the control interface. The operations
// both interfaces share are answered here once, for both.
template<typename Env>
class Ipc_gate_obj_t final : public Ipc_gate_t<Env>, public Ipc_gate_ctl_t<Env>
{
public:
  using Gate = Ipc_gate_t<Env>;
  using Ctl = Ipc_gate_ctl_t<Env>;
  using Gate_thread = typename Gate::Gate_thread;
  static Kobject_type_info const type_info;

  Kobject_dyn_type dyn_type() const override { return { &type_info, this }; }
  bool is_local(Space *s) const override { return this->bound_into(s); }
  Mword local_id() const override { return this->label(); }
  void initiate_deletion(Kobject **&reap_tail) override
  {
    this->fire_thread_deletion_irq();
    Kobject::initiate_deletion(reap_tail);
  }
  Kobject_map_root *map_root() override { return Kobject::map_root(); }
  Kobject_debug_entry *dbg_info() const override { return Kobject::dbg_info(); }

  Kobject_iface *plain() { return static_cast<Gate *>(this); }
  Kobject_iface *ctl() { return static_cast<Ctl *>(this); }
  Gate *gate() { return this; }

  // A new gate charged to quota, bound to t (with a reference taken) when t is
  // given; null when the quota or the storage refuses, with nothing left charged.
  static Ipc_gate_obj_t *create(Memory_quota *quota, Gate_thread *t, Mword label);

  // The object behind either interface, or null when o is no gate.
  static Ipc_gate_obj_t *from_kobject(Kobject_iface *o);

  // For the system-call entry's fast path, without a virtual call: whether o is a
  // gate's plain interface, or its control one, by the interface's table pointer,
  // which is the same in every gate object.
  static bool is_plain_iface(Kobject_iface const *o)
  { return *reinterpret_cast<void const *const *>(o) == _plain_vtable; }
  static bool is_ctl_iface(Kobject_iface const *o)
  { return *reinterpret_cast<void const *const *>(o) == _ctl_vtable; }
  static Gate *of_plain_iface(Kobject_iface *o) { return static_cast<Gate *>(o); }
  static Gate *of_ctl_iface(Kobject_iface *o)
  { return static_cast<Ipc_gate_obj_t *>(static_cast<Ctl *>(o)); }

  // Destruction frees the storage and refunds the charge.
  static void operator delete(Ipc_gate_obj_t *g, std::destroying_delete_t);

private:
  Ipc_gate_obj_t(Memory_quota *q, Gate_thread *t, Mword label) : Gate(q, t, label)
  {
    _plain_vtable = *reinterpret_cast<void const *const *>(plain());
    _ctl_vtable = *reinterpret_cast<void const *const *>(ctl());
  }
  ~Ipc_gate_obj_t() override = default;

  // Null until the first gate is made: no interface has a null table pointer.
  static inline void const *_plain_vtable = nullptr;
  static inline void const *_ctl_vtable = nullptr;
};

// --- type descriptors ---------------------------------------------------------------

template<typename Env>
inline Kobject_type_base const ipc_gate_bases[] = { KOBJECT_BASE(Ipc_gate_t<Env>, Kobject) };
template<typename Env>
Kobject_type_info const Ipc_gate_t<Env>::type_info = { ipc_gate_bases<Env>, 1, sizeof(Ipc_gate_t<Env>) };

template<typename Env>
inline Kobject_type_base const ipc_gate_ctl_bases[] = { { &Kobject_iface::type_info, 0 } };
template<typename Env>
Kobject_type_info const Ipc_gate_ctl_t<Env>::type_info = { ipc_gate_ctl_bases<Env>, 1,
                                                            sizeof(Ipc_gate_ctl_t<Env>) };

template<typename Env>
inline Kobject_type_base const ipc_gate_obj_bases[] = {
  KOBJECT_BASE(Ipc_gate_obj_t<Env>, Ipc_gate_t<Env>),
  KOBJECT_BASE(Ipc_gate_obj_t<Env>, Ipc_gate_ctl_t<Env>),
};
template<typename Env>
Kobject_type_info const Ipc_gate_obj_t<Env>::type_info = { ipc_gate_obj_bases<Env>, 2,
                                                            sizeof(Ipc_gate_obj_t<Env>) };

// --- creation and deletion ------------------------------------------------------------

template<typename Env>
Ipc_gate_obj_t<Env> *Ipc_gate_obj_t<Env>::create(Memory_quota *quota, Gate_thread *t, Mword label)
{
  if (!quota->alloc(Ipc_gate_defs::Quota_charge))
    return nullptr;
  void *m = Env::alloc_obj();
  if (!m)
    {
      quota->free(Ipc_gate_defs::Quota_charge);
      return nullptr;
    }
  if (t)
    Env::get_ref(t);
  return new (m) Ipc_gate_obj_t(quota, t, label);
}

template<typename Env>
Kobject_iface *Ipc_gate_t<Env>::create(Memory_quota *q, Gate_thread *t, Mword label)
{
  Ipc_gate_obj_t<Env> *g = Ipc_gate_obj_t<Env>::create(q, t, label);
  return g ? g->plain() : nullptr;
}

template<typename Env>
Ipc_gate_obj_t<Env> *Ipc_gate_obj_t<Env>::from_kobject(Kobject_iface *o)
{
  return kobject_cast<Ipc_gate_obj_t>(o);
}

template<typename Env>
void Ipc_gate_obj_t<Env>::operator delete(Ipc_gate_obj_t *g, std::destroying_delete_t)
{
  Memory_quota *q = g->quota();
  g->~Ipc_gate_obj_t();
  Env::free_obj(g);
  // The quota's own refund: it releases a deleted quota on its last charge.
  q->free(Ipc_gate_defs::Quota_charge);
}

template<typename Env>
void Ipc_gate_t<Env>::fire_thread_deletion_irq()
{
  if (Gate_thread *t = thread())
    {
      Proc::Status s = Proc::cli_save();
      Env::trigger_deletion_irq(t);
      Proc::sti_restore(s);
    }
}

template<typename Env>
void Ipc_gate_t<Env>::destroy(Kobject **&reap_tail)
{
  Kobject::destroy(reap_tail);
  Gate_thread *old = __atomic_exchange_n(&_thread, nullptr, __ATOMIC_ACQ_REL);
  // Senders blocked on an unbound gate are woken too: they fail with error 4 now,
  // not only when the object is finally freed.
  wake_all(true);
  if (old)
    Env::put_ref(old);
}

// --- blocked senders ----------------------------------------------------------------

template<typename Env>
Mword Ipc_gate_t<Env>::block(Gate_thread *self, Mword timeout_pair, qb_utcb_t *utcb, bool *slept)
{
  *slept = false;
  Unsigned64 deadline = 0;
  Ipc_deadline d = ipc_deadline(timeout_pair >> QB_TIMEOUT_SND_SHIFT, utcb, Env::now_us(), &deadline);
  if (d == Ipc_deadline::Expired)
    return QB_IPC_SETIMEOUT;

  {
    Byte_spin_guard g(_wait_lock);
    // Once deletion has begun destroy may already have woken the queue: a sender
    // queued now would sleep on an object about to be freed.
    if (!existence_lock()->valid())
      return 0;
    self->set_wait_queue(&_wait_queue);
    self->sender_enqueue(&_wait_queue, Env::own_prio(self));
    // While it sleeps the CPU passes grace periods: the gate stays until it left.
    __atomic_add_fetch(&_users, 1, __ATOMIC_ACQ_REL);
    *slept = true;
  }

  Env::state_change(self, Thread_ready, Thread_send_wait);
  Env::sleep(self, d == Ipc_deadline::At ? &deadline : nullptr, [self] {
    return self->in_sender_list() && !(Env::state(self) & (Thread_timeout | Thread_cancel));
  });
  Mword seen = Env::state(self);
  Env::state_change(self, Ipc_gate_defs::Ipc_wake_mask, Thread_ready);

  // Taken off the queue by a waker: a bind (go on with the gate) or the gate's
  // destruction (nothing more to do with it).
  if (!self->in_sender_list())
    return (seen & Thread_transfer_failed) ? QB_IPC_ENOT_EXISTENT : 0;
  Byte_spin_guard g(_wait_lock);
  if (!self->in_sender_list())
    return 0;
  self->sender_dequeue(&_wait_queue);
  self->set_wait_queue(nullptr);
  if (seen & Thread_timeout)
    return QB_IPC_SETIMEOUT;
  return (seen & Thread_cancel) ? QB_IPC_SECANCELED : 0;
}

template<typename Env>
void Ipc_gate_t<Env>::wake_all(bool gone)
{
  for (;;)
    {
      Gate_thread *t;
      {
        Byte_spin_guard g(_wait_lock);
        Sender *s = Sender::first_in(&_wait_queue);
        if (!s)
          return;
        s->sender_dequeue(&_wait_queue);
        s->set_wait_queue(nullptr);
        t = static_cast<Gate_thread *>(s);
        // The verdict travels in the sender's own state, so that it needs nothing
        // of the gate, which may be freed before it runs.
        if (gone)
          Env::state_change(t, 0, Thread_transfer_failed);
      }
      Env::activate(t);
    }
}

// --- forwarding -----------------------------------------------------------------

template<typename Env>
void Ipc_gate_t<Env>::forward(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  Gate_thread *self = Env::current();
  Gate_thread *partner = thread();
  Mword label = _label;
  bool held = false;     // a reference of our own on partner
  if (!partner)
    {
      bool slept;
      Mword r = block(self, f->timeout, utcb, &slept);
      if (!r)
        {
          partner = thread();
          label = _label;
          if (partner)
            {
              log_invoke(partner, label | (rights & QB_LABEL_RIGHTS_MASK));
              // The gate's reference may go with the gate: keep the thread for the IPC.
              if (slept)
                {
                  Env::get_ref(partner);
                  held = true;
                }
            }
        }
      // The gate may be gone after this.
      if (slept)
        leave();
      if (!r && !partner)
        r = QB_IPC_ENOT_EXISTENT;
      if (r)
        {
          Ipc_gate_defs::fail_ipc(f, utcb, r);
          return;
        }
    }
  else
    log_invoke(partner, label | (rights & QB_LABEL_RIGHTS_MASK));

  bool send = obj_ref & QB_OP_SEND;
  bool rcv = obj_ref & QB_OP_RECEIVE;
  if (!send && !rcv)
    {
      Ipc_gate_defs::fail_ipc(f, utcb, QB_IPC_ENOT_EXISTENT);
      if (held)
        Env::put_ref(partner);
      return;
    }
  Sender *rcv_from = (rcv && !(obj_ref & QB_OP_OPEN_WAIT)) ? static_cast<Sender *>(partner) : nullptr;
  Mword label_word = label | (rights & QB_LABEL_RIGHTS_MASK);
  Env::do_ipc(self, qb_msg_tag_from_raw(f->tag), label_word, send ? partner : nullptr, rcv, rcv_from,
              f->timeout, f, rights);
  if (held)
    Env::put_ref(partner);
}

template<typename Env>
void Ipc_gate_t<Env>::log_invoke(Gate_thread *partner, Mword label_word)
{
  if (Mword type = TELV_LOG_SITE_TYPE(Ipc_gate_defs::invoke_log_event))
    {
      Tb_entry *e = Telv_tbuf::new_entry(type, reinterpret_cast<Mword>(__builtin_return_address(0)));
      e->payload[0] = dbg_info()->dbg_id();
      e->payload[1] = Env::debug_id(partner);
      e->payload[2] = label_word;
      e->commit();
    }
}

// --- control protocol ---------------------------------------------------------------

template<typename Env>
qb_msg_tag_t Ipc_gate_t<Env>::control_op(Space *caller, Mword rights, qb_msg_tag_t tag,
                                         qb_utcb_t *in, qb_utcb_t *out)
{
  using namespace Ipc_gate_defs;
  if (qb_msg_tag_words(tag) == 0)
    return error(QB_EINVAL);
  switch (in->mr[0])
    {
    case Op_bind:
      return bind(caller, rights, tag, in);
    case Op_info:
      out->mr[0] = _label;
      return qb_msg_tag(0, 1, 0, 0);
    default:
      // The generic operation answers in the words it reads: give it the reply
      // area, so that a send-only call leaves the caller's registers alone.
      if (out != in)
        {
          out->mr[0] = in->mr[0];
          out->mr[1] = in->mr[1];
        }
      return dec_refcnt_op(tag, out);
    }
}

template<typename Env>
qb_msg_tag_t Ipc_gate_t<Env>::bind(Space *caller, Mword rights, qb_msg_tag_t tag, qb_utcb_t *in)
{
  using namespace Ipc_gate_defs;
  if (!(rights & QB_CAP_RIGHT_S))
    return error(QB_EPERM);
  if (qb_msg_tag_words(tag) < 2)
    return error(QB_EMSGTOOSHORT);
  Mword label = in->mr[1];
  if (label & QB_LABEL_RIGHTS_MASK)
    return error(QB_EINVAL);
  qb_map_item item;
  if (!thread_item(tag, in, &item) || item.ctl == 0)
    return error(QB_EINVAL);
  if (qb_fpage_type(item.fpage) != QB_FPAGE_OBJ)
    {
      in->error = QB_IPC_SEMSGOVERFLOW;
      return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
    }
  Obj_space::Cap cap = Env::lookup(caller, qb_fpage_index(item.fpage));
  Gate_thread *t = cap.valid() ? Env::from_kobject(cap.obj) : nullptr;
  if (!t)
    return error(QB_EINVAL);
  if (!(cap.rights & QB_CAP_RIGHT_S))
    return error(QB_EPERM);

  _label = label;
  Env::get_ref(t);
  Gate_thread *old = __atomic_exchange_n(&_thread, t, __ATOMIC_ACQ_REL);
  wake_all();
  // A forwarder may still hold the old thread from its lock-free read: the old
  // reference goes only after every such reader has left.
  Env::wait_grace_period();
  wake_all();
  if (old)
    Env::put_ref(old);
  return qb_msg_tag(0, 0, 0, 0);
}

template<typename Env>
void Ipc_gate_ctl_t<Env>::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  qb_msg_tag_t tag = qb_msg_tag_from_raw(f->tag);
  if (qb_msg_tag_label(tag) != QB_PROTO_KOBJECT || !(obj_ref & QB_OP_SEND))
    {
      obj()->forward(obj_ref, rights, f, utcb);
      return;
    }
  Space *caller = Env::space_of(Env::current());
  bool rcv = obj_ref & QB_OP_RECEIVE;
  qb_msg_tag_t r = obj()->control_op(caller, rights, tag, utcb, rcv ? utcb : Env::scratch_utcb());
  // Send only: nothing goes back but an IPC error.
  if (rcv || (r.raw & QB_MSG_TAG_ERROR))
    f->tag = r.raw;
}

template<typename Env>
Kobject_iface *Ipc_gate_ctl_t<Env>::downgrade(Mword removed_rights)
{
  if (removed_rights & Ipc_gate_defs::Right_ctl)
    return obj()->plain();
  return this;
}

// --- the kernel's gates -------------------------------------------------------------------

struct Kernel_gate_env
{
  using Thread = ::Thread;

  static Thread *current() { return Thread::current_thread(); }
  static Thread *from_kobject(Kobject_iface *o);
  static Obj_space::Cap lookup(Space *s, Mword index);
  static void get_ref(Thread *t) { t->inc_ref(); }
  static void put_ref(Thread *t);
  static Space *space_of(Thread const *t);
  static Mword debug_id(Thread const *t);
  static void trigger_deletion_irq(Thread *t);
  static unsigned own_prio(Thread *t) { return t->own_sched()->prio(); }
  static Unsigned64 now_us();
  static Mword state(Thread *t) { return t->state(); }
  static void state_change(Thread *t, Mword del, Mword add) { t->state_change(del, add); }
  static void activate(Thread *t) { t->activate(); }
  static void do_ipc(Thread *self, qb_msg_tag_t tag, Mword label, Thread *partner, bool rcv,
                     Sender *rcv_from, Mword timeout, Syscall_frame *f, Mword rights)
  { self->do_ipc(tag, label, partner, rcv, rcv_from, timeout, f, rights); }
  static void wait_grace_period();
  static qb_utcb_t *scratch_utcb();
  static void *alloc_obj();
  static void free_obj(void *o);

  template<typename Pred>
  static void sleep(Thread *self, Unsigned64 const *deadline, Pred keep_waiting)
  {
    // On the sleeping thread's kernel stack, where an IPC timeout finds its thread.
    Thread_ipc_timeout timeout;
    if (deadline)
      {
        self->set_timeout(&timeout);
        timeout.set(*deadline, current_cpu());
      }
    while (keep_waiting())
      {
        self->state_del(Thread_ready);
        self->schedule();
      }
    timeout.reset();
  }
};

extern template class Ipc_gate_t<Kernel_gate_env>;
extern template class Ipc_gate_ctl_t<Kernel_gate_env>;
extern template class Ipc_gate_obj_t<Kernel_gate_env>;

using Ipc_gate = Ipc_gate_t<Kernel_gate_env>;
using Ipc_gate_ctl = Ipc_gate_ctl_t<Kernel_gate_env>;
using Ipc_gate_obj = Ipc_gate_obj_t<Kernel_gate_env>;

namespace Ipc_gate_factory {

// The factory's creator for kinds 0 and -10: an unbound gate, or one bound to the
// thread named by the request's map item. Answers the control interface.
Kobject_iface *create(Memory_quota *quota, Space *caller, qb_msg_tag_t tag, qb_utcb_t *utcb,
                      qb_utcb_t *reply, int *err, unsigned *reply_words);

// The checks of a creation request, in their order, written against Env: the
// thread to bind (null: an unbound gate) and its label, or a positive error.
template<typename Env>
int check_request(Space *caller, qb_msg_tag_t tag, qb_utcb_t const *utcb,
                  typename Env::Thread **thread, Mword *label)
{
  *thread = nullptr;
  *label = 0;
  qb_map_item item;
  if (!Ipc_gate_defs::thread_item(tag, utcb, &item))
    return 0;
  if (item.ctl == 0 || qb_fpage_type(item.fpage) != QB_FPAGE_OBJ)
    return QB_EINVAL;
  Obj_space::Cap cap = Env::lookup(caller, qb_fpage_index(item.fpage));
  typename Env::Thread *t = cap.valid() ? Env::from_kobject(cap.obj) : nullptr;
  if (!t)
    return QB_EINVAL;
  if (!(cap.rights & QB_CAP_RIGHT_S))
    return QB_EPERM;
  if (qb_msg_tag_words(tag) < 3)
    return QB_EMSGTOOSHORT;
  if (utcb->mr[2] & QB_LABEL_RIGHTS_MASK)
    return QB_EINVAL;
  *thread = t;
  *label = utcb->mr[2];
  return 0;
}

template<typename Env>
Kobject_iface *create_with(Memory_quota *quota, Space *caller, qb_msg_tag_t tag, qb_utcb_t *utcb,
                           int *err)
{
  typename Env::Thread *t;
  Mword label;
  if (int e = check_request<Env>(caller, tag, utcb, &t, &label))
    {
      *err = e;
      return nullptr;
    }
  auto *g = Ipc_gate_obj_t<Env>::create(quota, t, label);
  if (!g)
    {
      *err = QB_ENOMEM;
      return nullptr;
    }
  return g->ctl();
}

} // namespace Ipc_gate_factory
