#pragma once
// A counting semaphore on the IRQ object base. Up is the hit handler: a software
// trigger or the interrupt pin the semaphore is bound to hands one unit to the
// highest-priority waiter or adds it to the count. Down (label -20, op 0) takes a
// unit or blocks the caller, in priority order, with the caller's receive timeout.
// A hit never sends a message.
//
// Written against Env, what the semaphore needs of the thread layer, so that it
// runs on the host with stand-in threads. Env provides:
//   Thread                                     a class derived from Sender
//   Thread *current()
//   unsigned prio(Thread *)                    of the scheduling context in use
//   Mword state(Thread *), void state_change(Thread *, Mword del, Mword add)
//   qb_utcb_t *utcb(Thread *)
//   void activate(Thread *)
//   Unsigned64 now_us()
//   void sleep(Thread *self, Unsigned64 const *deadline, Pred keep_waiting)
//        arms the timeout (deadline null: none), schedules while keep_waiting()
//        holds, disarms what is still armed
//   void receive_only(Mword obj_ref, Syscall_frame *)
//   qb_utcb_t *scratch_utcb()
//   void *alloc_obj(), void free_obj(void *)   storage of one object
#include <new>
#include "core/ipc/ipc_timeouts.h"
#include "core/sched/cpu_lock.h"
#include "core/thread_state.h"
#include "objects/irq/irq_object.h"
#include "platform/kassert.h"
#include "platform/kmem/memory_quota.h"

namespace Semaphore_defs {

enum : Mword
{
  Op_down = 0,
  // What a woken Down clears of its own state.
  Wake_mask = Thread_send_wait | Thread_receive_wait | Thread_cancel | Thread_timeout,
};
enum : Smword { Max_count = 0x7fffffff };

inline char const *const type_name = "\033[37mIRQ sem\033[m";

} // namespace Semaphore_defs

template<typename Env>
class Semaphore_t : public Irq
{
public:
  using Waiter = typename Env::Thread;
  static Kobject_type_info const type_info;
  Kobject_dyn_type dyn_type() const override { return { &type_info, this }; }

  // A new semaphore with count 0, unmasked, with the edge up-handler, charged to
  // quota; null when the quota or the storage refuses (nothing is left charged).
  static Semaphore_t *create(Memory_quota *quota);
  static Semaphore_t *from_kobject(Kobject_iface *o) { return kobject_cast<Semaphore_t>(o); }
  static void operator delete(Semaphore_t *s, std::destroying_delete_t);

  // Up; interrupts off.
  static void up_edge(Irq_base *b, Mword);
  static void up_level(Irq_base *b, Mword);
  void switch_mode(bool is_edge) override { set_hit_func(is_edge ? up_edge : up_level); }

  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;
  qb_msg_tag_t handle_op(Mword rights, Mword timeout, qb_msg_tag_t tag, qb_utcb_t *in);
  // The generic destroy and the unbind, then every waiter wakes with error 4.
  void destroy(Kobject **&reap_tail) override;

  // Takes a unit or waits for one: tag 0, or the error flag with the code in the
  // caller's error word (3 timeout, 7 cancel, 4 the semaphore is going away).
  qb_msg_tag_t down(Waiter *self, Mword rcv_timeout, qb_utcb_t *utcb);
  // Label -1 op 4: unmask the line only when no unit is pending.
  void unmask_op();

  Smword count() const { return _count; }
  Prio_list const *waiters() const { return &_waiters; }
  bool is_edge() const { return hit_func() == &up_edge; }

private:
  explicit Semaphore_t(Memory_quota *q) : Irq(up_edge, q) { unmask(); }
  ~Semaphore_t() override = default;

  static Semaphore_t *from_irq(Irq_base *b) { return static_cast<Semaphore_t *>(static_cast<Irq *>(b)); }
  // Under the lock: the first waiter, taken off the list, or the count raised.
  Waiter *take_waiter_or_count();

  Smword _count = 0;
  Prio_list _waiters;
};

template<typename Env>
inline Kobject_type_base const semaphore_bases[] = { KOBJECT_BASE(Semaphore_t<Env>, Irq) };
template<typename Env>
Kobject_type_info const Semaphore_t<Env>::type_info = { semaphore_bases<Env>, 1, sizeof(Semaphore_t<Env>) };

template<typename Env>
Semaphore_t<Env> *Semaphore_t<Env>::create(Memory_quota *quota)
{
  void *m = alloc_charged<Env>(quota);
  return m ? new (m) Semaphore_t(quota) : nullptr;
}

template<typename Env>
void Semaphore_t<Env>::operator delete(Semaphore_t *s, std::destroying_delete_t)
{
  Memory_quota *q = s->quota();
  kassert(q);
  s->~Semaphore_t();
  free_charged<Env>(s, q);
}

// --- up -----------------------------------------------------------------------------

template<typename Env>
typename Env::Thread *Semaphore_t<Env>::take_waiter_or_count()
{
  if (Sender *s = Sender::first_in(&_waiters))
    {
      s->sender_dequeue(&_waiters);
      s->set_wait_queue(nullptr);
      return static_cast<Waiter *>(s);
    }
  if (_count != Semaphore_defs::Max_count)
    ++_count;
  return nullptr;
}

template<typename Env>
void Semaphore_t<Env>::up_edge(Irq_base *b, Mword)
{
  trace_trigger(b);
  Semaphore_t *self = from_irq(b);
  assert_cpu_locked();
  Irq_lock_guard g(self);
  Smword before = self->_count;
  Waiter *w = self->take_waiter_or_count();
  g.release();
  // Masked while two or more units are pending; the Down that leaves one unmasks.
  if (before > 0)
    self->mask_and_ack();
  else
    self->ack();
  if (w)
    Env::activate(w);
}

template<typename Env>
void Semaphore_t<Env>::up_level(Irq_base *b, Mword)
{
  trace_trigger(b);
  Semaphore_t *self = from_irq(b);
  assert_cpu_locked();
  self->mask_and_ack();
  Irq_lock_guard g(self);
  Waiter *w = self->take_waiter_or_count();
  g.release();
  if (w)
    Env::activate(w);
}

template<typename Env>
void Semaphore_t<Env>::unmask_op()
{
  Irq_cli_guard cli;
  Irq_lock_guard g(this);
  if (_count <= 0)
    unmask();
}

// --- down ---------------------------------------------------------------------------

template<typename Env>
qb_msg_tag_t Semaphore_t<Env>::down(Waiter *self, Mword rcv_timeout, qb_utcb_t *utcb)
{
  using namespace Semaphore_defs;
  utcb->error = 0;
  Irq_cli_guard cli;
  {
    Irq_lock_guard g(this);
    if (_count > 0)
      {
        Smword left = --_count;
        g.release();
        if (left == 1 && is_edge() && !enabled())
          unmask();
        return qb_msg_tag(0, 0, 0, 0);
      }
    // Deletion has begun: destroy may have woken the waiters already, and a unit
    // never comes. Answered as for the waiters destroy wakes, not as a unit.
    if (!existence_lock()->valid())
      return ipc_error(utcb, QB_IPC_ENOT_EXISTENT);
    // A send wait, not a receive wait: a thread that sends to the waiting caller
    // then queues instead of taking the wait for its own message.
    self->set_wait_queue(&_waiters);
    self->sender_enqueue(&_waiters, Env::prio(self));
    Env::state_change(self, Thread_ready, Thread_send_wait);
  }

  Unsigned64 deadline = 0;
  Ipc_deadline d = ipc_deadline(rcv_timeout & 0xffff, utcb, Env::now_us(), &deadline);
  if (d == Ipc_deadline::Expired)
    Env::state_change(self, 0, Thread_timeout | Thread_ready);
  else
    Env::sleep(self, d == Ipc_deadline::At ? &deadline : nullptr, [self] {
      return self->in_sender_list() && !(Env::state(self) & (Thread_timeout | Thread_cancel));
    });

  Mword seen = Env::state(self);
  Env::state_change(self, Wake_mask, Thread_ready);
  {
    Irq_lock_guard g(this);
    // Still queued: the timeout or the cancel came first. Otherwise an up (or
    // destroy) took it off the list and its answer stands.
    if (self->in_sender_list())
      {
        self->sender_dequeue(&_waiters);
        self->set_wait_queue(nullptr);
        g.release();
        return ipc_error(utcb, (seen & Thread_cancel) ? QB_IPC_RECANCELED : QB_IPC_RETIMEOUT);
      }
  }
  if (utcb->error)
    return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
  return qb_msg_tag(0, 0, 0, 0);
}

// --- destruction ----------------------------------------------------------------------

template<typename Env>
void Semaphore_t<Env>::destroy(Kobject **&reap_tail)
{
  Irq_cli_guard cli;
  Irq::destroy(reap_tail);
  for (;;)
    {
      Waiter *w;
      {
        Irq_lock_guard g(this);
        Sender *s = Sender::first_in(&_waiters);
        if (!s)
          return;
        s->sender_dequeue(&_waiters);
        s->set_wait_queue(nullptr);
        w = static_cast<Waiter *>(s);
        Env::utcb(w)->error = QB_IPC_ENOT_EXISTENT;
      }
      Env::activate(w);
    }
}

// --- protocol -------------------------------------------------------------------------

template<typename Env>
void Semaphore_t<Env>::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  Mword timeout = f->timeout;
  invoke_shape(obj_ref, f, utcb, Env::scratch_utcb(),
               [this, rights, timeout](qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *) {
                 return handle_op(rights, timeout, tag, in);
               },
               [obj_ref, f] { Env::receive_only(obj_ref, f); });
}

template<typename Env>
qb_msg_tag_t Semaphore_t<Env>::handle_op(Mword rights, Mword timeout, qb_msg_tag_t tag, qb_utcb_t *in)
{
  int label = qb_msg_tag_label(tag);
  unsigned words = qb_msg_tag_words(tag);
  Mword op = in->mr[0] & 0xffff;
  if (label == QB_PROTO_IRQ)
    return irq_protocol_op(words, op, [this] { unmask_op(); });
  if (words == 0)
    return error(QB_EINVAL);
  if (label != QB_PROTO_SEMAPHORE)
    return error(QB_EBADPROTO);
  if (op != Semaphore_defs::Op_down)
    return error(QB_ENOSYS);
  if (!(rights & QB_CAP_RIGHT_S))
    return error(QB_EPERM);
  return down(Env::current(), timeout, in);
}
