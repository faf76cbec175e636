// The IPC operation: one optional send phase to a partner, then one optional
// receive phase from a named sender (closed wait) or from anyone (open wait).
// Messages are copied only when both sides are ready; a sender that finds its
// partner busy queues in the partner's sender list, a receiver without a sender
// sleeps. Everything runs with interrupts off on the caller's CPU; the only places
// that block are the send wait, the receive sleep and the transfer wait.
#include "core/ipc/ipc_timeouts.h"
#include "core/ipc/thread_ipc_fast.h"
#include "core/sched/cpu_lock.h"
#include "core/sched/ready_queue.h"
#include "core/thread.h"
#include "core/thread_fpu.h"
#include "core/timeout/thread_ipc_timeout.h"
#include "platform/delay.h"
#include "platform/kassert.h"
#include "platform/proc.h"
#include "qb/ipc_error.h"
#include "qb/timeout.h"

namespace {

Ready_queue &rq() { return Sched_context::rq.current(); }

// The requests that run on a partner's CPU (see "Partners on another CPU").
struct Remote_handshake
{
  Thread *sender;
  qb_msg_tag_t tag;
  bool zero_send_timeout;
  unsigned result;
};

struct Remote_abort
{
  Sender *sender;
  unsigned result;     // 1 dequeued, 2 the receiver is taking the message, 0 neither
};

} // namespace

// The end of every IPC: a call answered by a plain send leaves no reply partner
// behind; a receive that did not complete reports why.
inline void Thread::finish_ipc(Thread *partner, Sender *sender, Syscall_frame *regs)
{
  if (partner && sender == static_cast<Sender *>(partner))
    {
      Mword expected = reinterpret_cast<Mword>(this) | (partner->_caller & 3);
      if ((partner->_caller & ~Mword(3)) == reinterpret_cast<Mword>(this))
        __atomic_compare_exchange_n(&partner->_caller, &expected, Mword(0), false,
                                    __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    }
  if (!(state() & Ipc_full_mask))
    return;
  while (state() & Thread_transfer_in_progress)
    {
      state_del(Thread_ready);
      schedule();
    }
  Mword s = state();
  if (s & Thread_ipc_mask)
    {
      regs->tag |= QB_MSG_TAG_ERROR;
      utcb()->error = (s & Thread_cancel) ? QB_IPC_RECANCELED : QB_IPC_RETIMEOUT;
    }
  state_del_atomic(Ipc_full_mask);
}

Thread::Handshake_result Thread::handshake_receiver(Thread *receiver, bool zero_send_timeout)
{
  Mword rs = receiver->state();
  if (rs & Thread_dead)
    {
      utcb()->error = QB_IPC_ENOT_EXISTENT;
      return Hs_failed;
    }
  if ((rs & Thread_ipc_mask) == Thread_receive_wait)
    {
      Sender *p = receiver->_partner;
      if (p)
        {
          if (p == static_cast<Sender *>(this))
            return Hs_closed;
        }
      else
        {
          Prio_list_elem *first = receiver->_sender_list.first();
          if (!first || first == static_cast<Prio_list_elem *>(this))
            return Hs_open;
        }
    }
  return handshake_not_waiting(receiver, zero_send_timeout);
}

// The receiver does not wait for this sender: a vCPU may take the message as an
// upcall; otherwise fail at once or queue.
Thread::Handshake_result Thread::handshake_not_waiting(Thread *receiver, bool zero_send_timeout)
{
  if (receiver->takes_vcpu_ipc_upcall(this))
    {
      receiver->open_for_vcpu_ipc_upcall(this);
      return Hs_open;
    }
  if (zero_send_timeout)
    {
      utcb()->error = QB_IPC_SETIMEOUT;
      return Hs_failed;
    }
  set_wait_queue(&receiver->_sender_list);
  sender_enqueue(&receiver->_sender_list, sched()->prio());
  receiver->sync_vcpu_ipc_pending();
  if (receiver->_partner == static_cast<Sender *>(this))
    receiver->_sender_queued = true;
  return Hs_queued;
}

// Abort of a queued send: true when the send failed (code written), false when
// the receiver was already copying and the send completes after all.
bool Thread::abort_send(Mword code)
{
  Prio_list *q = wait_queue();
  Thread *receiver = q ? reinterpret_cast<Thread *>(reinterpret_cast<Address>(q) & ~Mword(Block_size - 1))
                       : nullptr;
  if (receiver && receiver->home_cpu() != home_cpu() && !receiver->home_cpu().is_nil())
    {
      Remote_abort req{ this, 0 };
      receiver->send_drq(remote_abort_drq, &req);
      set_wait_queue(nullptr);
      if (req.result == 1)
        {
          state_del(Ipc_full_mask);
          utcb()->error = code;
          return true;
        }
      while (state() & Thread_transfer_in_progress)
        {
          state_del(Thread_ready);
          schedule();
        }
      return false;
    }
  if (in_sender_list() && q)
    {
      sender_dequeue(q);
      set_wait_queue(nullptr);
      receiver->sync_vcpu_ipc_pending();
      if (receiver->_partner == static_cast<Sender *>(this))
        receiver->_sender_queued = false;
      state_del(Ipc_full_mask);
      utcb()->error = code;
      return true;
    }
  set_wait_queue(nullptr);
  // Not queued any more: a receiver is taking the message right now.
  while (state() & Thread_transfer_in_progress)
    {
      state_del(Thread_ready);
      schedule();
    }
  return false;
}

// Waits while queued at the receiver. True: the message was taken.
bool Thread::send_wait(Mword send_timeout)
{
  Unsigned64 deadline = 0;
  Ipc_deadline d = ipc_deadline(send_timeout, utcb(), Delay::clock_us(), &deadline);
  if (d == Ipc_deadline::Expired)
    {
      if (abort_send(QB_IPC_SETIMEOUT))
        {
          state_del(Ipc_full_mask);
          return false;
        }
      return true;
    }

  Thread_ipc_timeout timeout;
  if (d == Ipc_deadline::At)
    {
      set_timeout(&timeout);
      timeout.set(deadline, current_cpu());
    }
  while ((state() & 0x1e4) == Thread_send_wait)
    {
      state_del(Thread_ready);
      schedule();
    }
  timeout.reset();

  Mword s = state();
  if (!(s & Thread_send_wait))
    return true;
  if (s & Thread_transfer_failed)
    {
      state_del(Ipc_full_mask);
      return false;
    }
  Mword code = (s & Thread_cancel) ? QB_IPC_SECANCELED : QB_IPC_SETIMEOUT;
  if (abort_send(code))
    return false;
  return !(state() & Thread_transfer_failed);
}

// --- Partners on another CPU ------------------------------------------------------
// Their sender lists and state change only on their own CPU: the handshake and the
// abort of a queued send run there as deferred requests; this thread waits for the
// answer.

bool Thread::remote_handshake_drq(Context *target, void *arg)
{
  auto *req = static_cast<Remote_handshake *>(arg);
  Thread *partner = static_cast<Thread *>(target);
  Thread *snd = req->sender;
  Mword ps = partner->state();
  if (ps & Thread_dead)
    {
      snd->utcb()->error = QB_IPC_ENOT_EXISTENT;
      snd->state_del_atomic(Thread_ipc_mask);
      req->result = Hs_failed;
      return false;
    }
  bool ready = false;
  bool open = !partner->_partner;
  if ((ps & Thread_ipc_mask) == Thread_receive_wait)
    {
      Prio_list_elem *first = partner->_sender_list.first();
      ready = open ? (!first || first == static_cast<Prio_list_elem *>(snd))
                   : partner->_partner == static_cast<Sender *>(snd);
    }
  else if (partner->takes_vcpu_ipc_upcall(snd))
    {
      partner->open_for_vcpu_ipc_upcall(snd);
      ready = open = true;
    }
  if (!ready)
    {
      if (req->zero_send_timeout)
        {
          snd->utcb()->error = QB_IPC_SETIMEOUT;
          snd->state_del_atomic(Thread_ipc_mask);
          req->result = Hs_failed;
          return false;
        }
      snd->sender_enqueue(&partner->_sender_list, snd->sched()->prio());
      partner->sync_vcpu_ipc_pending();
      if (partner->_partner == static_cast<Sender *>(snd))
        partner->_sender_queued = true;
      req->result = Hs_queued;
      return false;
    }

  partner->state_change(Thread_ready | Thread_send_wait | Thread_receive_wait, Thread_transfer_in_progress);
  if (Timeout *t = partner->timeout())
    {
      t->reset();
      partner->set_timeout(nullptr);
    }
  snd->set_wait_queue(nullptr);
  if (qb_msg_tag_items(req->tag))
    {
      // Items map with interrupts open: the sender does that from its own CPU.
      snd->state_del_atomic(Thread_send_wait);
      req->result = open ? Hs_open : Hs_closed;
      return false;
    }
  bool ok = transfer_msg(snd, req->tag, partner, snd->_send_rights, open);
  if (ok && snd->_rcv_regs)
    {
      snd->state_add_atomic(Thread_receive_wait);
      snd->state_del_atomic(Thread_send_wait);
    }
  else
    snd->state_del_atomic(Thread_ipc_mask);
  partner->state_change(Thread_transfer_in_progress, Thread_ready);
  req->result = ok ? Hs_delivered : Hs_failed;
  return false;
}

Thread::Handshake_result Thread::remote_handshake(Thread *partner, qb_msg_tag_t tag, Syscall_frame *regs,
                                                  bool zero_send_timeout)
{
  set_wait_queue(&partner->_sender_list);
  state_add(Thread_send_wait);
  _snd_regs = regs;
  if (tag.raw & QB_MSG_TAG_TRANSFER_FPU)
    Thread_fpu::save_and_release_unit(this);
  Remote_handshake req{ this, tag, zero_send_timeout, Hs_failed };
  partner->send_drq(remote_handshake_drq, &req);
  Handshake_result r = Handshake_result(req.result);
  if (r == Hs_failed)
    set_wait_queue(nullptr);
  return r;
}

bool Thread::remote_abort_drq(Context *target, void *arg)
{
  auto *req = static_cast<Remote_abort *>(arg);
  Thread *receiver = static_cast<Thread *>(target);
  Sender *s = req->sender;
  if (s->in_sender_list())
    {
      s->sender_dequeue(&receiver->_sender_list);
      receiver->sync_vcpu_ipc_pending();
      if (receiver->_partner == s)
        receiver->_sender_queued = false;
      req->result = 1;
    }
  else if ((receiver->state() & Thread_receive_in_progress) && receiver->_partner == s)
    {
      from_sender(s)->state_add_atomic(Thread_transfer_in_progress);
      req->result = 2;
    }
  else
    req->result = 0;
  return false;
}

void Thread::do_ipc(qb_msg_tag_t const &tag, Mword label_word, Thread *partner, bool have_receive,
                    Sender *sender, Mword timeout, Syscall_frame *regs, Mword rights)
{
  assert_cpu_locked();
  kassert(this == current());
  kassert(!(state() & Thread_ipc_mask));

  // A kill is pending: the thread leaves at its next return to user mode, and no
  // further IPC may block it on the way there. The kill's cancel ends only the IPC
  // running when it comes; a later one of the same kernel entry (the exception
  // after a page fault the pager did not resolve) would wait for ever.
  if (__builtin_expect(state() & Thread_suspended, 0))
    {
      regs->tag = QB_MSG_TAG_ERROR;
      if (qb_utcb_t *u = utcb())
        u->error = partner ? QB_IPC_SECANCELED : QB_IPC_RECANCELED;
      return;
    }

  if (partner && have_receive && fast_ipc(tag, label_word, partner, sender, timeout, regs, rights))
    return;

  _partner = sender;
  _rcv_regs = have_receive ? regs : nullptr;
  _sender_queued = sender && sender->in_sender_list() && sender->wait_queue() == &_sender_list;

  Thread *to_wake = nullptr;
  bool do_switch = false;
  if (partner)
    {
      if ((_caller & ~Mword(3)) == reinterpret_cast<Mword>(partner))
        _caller = 0;
      kassert(!in_sender_list());
      _label_word = label_word;
      _send_rights = rights;

      bool remote = partner->home_cpu() != home_cpu() && !partner->home_cpu().is_nil();
      Handshake_result r = remote ? remote_handshake(partner, tag, regs, (timeout >> 16) == 0x400)
                                  : handshake_receiver(partner, (timeout >> 16) == 0x400);
      do_switch = !(tag.raw & QB_MSG_TAG_NO_SWITCH);
      switch (r)
        {
        case Hs_delivered:
          // The partner's CPU took the message; it prepared the receive phase.
          if (!(state() & Thread_receive_wait))
            {
              state_del(Ipc_full_mask);
              return;
            }
          break;
        case Hs_closed:
        case Hs_open:
          {
            // A remote partner was reserved on its own CPU already.
            if (!remote)
              {
                partner->state_change(Thread_ready | Thread_send_wait | Thread_receive_wait,
                                      Thread_transfer_in_progress);
                if (Timeout *t = partner->timeout())
                  {
                    t->reset();
                    partner->set_timeout(nullptr);
                  }
              }
            bool ok = transfer_msg(this, tag, partner, rights, r == Hs_open);
            state_del(Thread_ipc_mask);
            if (!ok)
              {
                regs->tag = QB_MSG_TAG_ERROR;
                have_receive = false;
              }
            else if (have_receive)
              state_add(Thread_receive_wait);
            if (partner != this)
              to_wake = partner;
            else
              partner->state_change(Thread_transfer_in_progress, Thread_ready);
            break;
          }
        case Hs_queued:
          state_add(Thread_send_wait);
          _snd_regs = regs;
          if (!send_wait(timeout >> 16))
            {
              regs->tag = QB_MSG_TAG_ERROR;
              state_del(Ipc_full_mask);
              return;
            }
          // The receiver took the message; it set Thread_receive_wait when this
          // call has a receive phase.
          break;
        default:
          state_del(Thread_ipc_mask);
          regs->tag = QB_MSG_TAG_ERROR;
          return;
        }
    }
  else
    {
      kassert(have_receive);
      state_add(Thread_receive_wait);
    }

  if (state() & Thread_receive_wait)
    receive_phase(sender, timeout & 0xffff, to_wake, do_switch);
  else if (to_wake)
    wake_partner(to_wake, do_switch && rq().current() != sched(), false);

  finish_ipc(partner, sender, regs);
}


// The common case, a call to a partner waiting for exactly this sender or in an
// open wait, or a reply-and-wait to a caller; a short untyped message; nobody
// else queued for this thread; no timeout of either phase (so that a call with one
// measures the general path): the message goes straight over and the CPU switches
// to the partner. Everything else takes the general path (false: nothing was
// changed).
bool Thread::fast_ipc(qb_msg_tag_t const &tag, Mword label_word, Thread *partner, Sender *sender,
                      Mword timeout, Syscall_frame *regs, Mword rights)
{
  enum : Mword { Slow_tag_bits = QB_MSG_TAG_ITEMS_MASK | QB_MSG_TAG_TRANSFER_FPU | QB_MSG_TAG_NO_SWITCH };
  if ((tag.raw & Slow_tag_bits) || timeout || partner == this)
    return false;
  assert_cpu_locked();
  kassert(!(state() & Thread_ipc_mask));
  if ((partner->state() & (Mword(Ipc_full_mask) | Thread_dead)) != Thread_receive_wait)
    return false;
  Sender *pp = partner->_partner;
  if (pp ? pp != static_cast<Sender *>(this) : !partner->_sender_list.empty())
    return false;
  bool closed = sender == static_cast<Sender *>(partner);
  if (!closed && (sender || !_sender_list.empty() || rq().current() == sched()))
    return false;
  if (partner->home_cpu() != home_cpu() || partner->utcb_handler() || utcb_handler()
      || partner->lock_cnt() > 0 || partner->running_under_lock())
    return false;

  if ((_caller & ~Mword(3)) == reinterpret_cast<Mword>(partner))
    _caller = 0;
  _partner = sender;
  _rcv_regs = regs;
  _sender_queued = false;
  _label_word = label_word;
  _send_rights = rights;

  copy_untyped(partner, qb_msg_tag_words(tag));
  Syscall_frame *r = partner->_rcv_regs;
  r->tag = tag.raw & ~Mword(QB_MSG_TAG_ERROR);
  r->label = label_word;
  // A call into an open wait: the partner can reply to this thread once.
  if (!pp && closed)
    partner->_caller = reinterpret_cast<Mword>(this) | (rights & 3);
  if (Timeout *t = partner->timeout())
    {
      t->reset();
      partner->set_timeout(nullptr);
    }
  partner->state_change(Thread_ipc_mask, Thread_ready);

  // This thread waits for the answer; the partner runs on the current time.
  state_change(Thread_ready, Thread_receive_wait);
  // The partner holds no switch lock (checked above): straight to the switch.
  if (switch_cpu_state(partner, Not_helping) == Switch_resched && !rq().schedule_in_progress())
    schedule();
  while ((state() & Ipc_full_mask) == Thread_receive_wait)
    {
      state_del(Thread_ready);
      schedule();
    }
  finish_ipc(partner, sender, regs);
  return true;
}

void Thread::fast_ipc_resumed()
{
  // As at the end of every switch.
  if (home_cpu() == get_cpu() && handle_drq() && !rq().schedule_in_progress())
    schedule();
  Sender *sender = _partner;
  receive_sleep(sender, true);
  finish_ipc(sender ? from_sender(sender) : nullptr, sender, reinterpret_cast<Syscall_frame *>(&regs()->r[0]));
}

extern "C" void thread_fast_ipc_resumed() { Thread::current_thread()->fast_ipc_resumed(); }

Sender *Thread::next_sender(Sender *sender)
{
  if (!sender)
    {
      Sender *first = Sender::first_in(&_sender_list);
      if (first)
        _partner = first;
      return first;
    }
  kassert(is_partner(sender));
  return _sender_queued ? sender : nullptr;
}

// The timeout lives on this thread's stack only while the receive may wait: the
// common receive without a timeout pays nothing for it.
void Thread::receive_phase(Sender *sender, Mword rcv_timeout, Thread *to_wake, bool do_switch)
{
  if (__builtin_expect(rcv_timeout != 0, 0))
    {
      Thread_ipc_timeout timeout;
      receive_phase(sender, rcv_timeout, to_wake, do_switch, &timeout);
    }
  else
    receive_phase(sender, 0, to_wake, do_switch, nullptr);
}

void Thread::receive_phase(Sender *sender, Mword rcv_timeout, Thread *to_wake, bool do_switch,
                           Ipc_timeout_base *timeout)
{
  kassert(!in_sender_list());
  kassert(!(state() & Thread_send_wait));

  Sender *next = next_sender(sender);
  if (!next && rcv_timeout)
    {
      Unsigned64 deadline = 0;
      if (ipc_deadline(rcv_timeout, utcb(), Delay::clock_us(), &deadline) == Ipc_deadline::Expired)
        state_add(Thread_timeout | Thread_ready);
      else
        {
          kassert(!this->timeout());
          set_timeout(timeout);
          timeout->set(deadline, current_cpu());
        }
    }

  if (to_wake)
    {
      bool closed_waiting = sender && !(state() & Thread_timeout);
      wake_partner(to_wake, do_switch && !next && (closed_waiting || rq().current() != sched()), !next);
      if (!next && (state() & Thread_receive_wait))
        next = next_sender(sender);
    }

  if (next)
    {
      state_change(Thread_send_wait | Thread_receive_wait | Thread_receive_in_progress | Thread_timeout,
                   Thread_receive_in_progress);
      next->deliver_to(this, !sender);
      state_del(Thread_ipc_mask);
      return;
    }

  receive_sleep(sender, false);
}

// The sleep of the receive phase; woken: the thread has just been switched in, and a
// sender may have queued meanwhile.
void Thread::receive_sleep(Sender *sender, bool woken)
{
  for (;;)
    {
      Sender *next;
      if (woken && (state() & Ipc_full_mask) == Thread_receive_wait && (next = next_sender(sender)))
        {
          state_change(Thread_receive_wait | Thread_timeout, Thread_receive_in_progress);
          next->deliver_to(this, !sender);
          state_del(Thread_ipc_mask);
          return;
        }
      if ((state() & Ipc_full_mask) != Thread_receive_wait)
        break;
      state_del(Thread_ready);
      // A receive from oneself is how user code sleeps: give the others a turn.
      if (sender == static_cast<Sender *>(this))
        set_sched(sched());
      schedule();
      woken = true;
    }
  kassert(state() & Thread_ready);
}

// Makes the partner of a successful send ready: directly switching to it (on the
// time of the context being charged) or by the ordinary preemption rule.
void Thread::wake_partner(Thread *partner, bool direct, bool will_wait)
{
  if (partner->home_cpu() != home_cpu() && !partner->home_cpu().is_nil())
    {
      partner->post_state_change(Thread_ready, Thread_transfer_in_progress);
      return;
    }
  partner->state_change(Thread_transfer_in_progress, Thread_ready);
  // About to wait for the answer: not ready, so the switch does not queue us.
  if (will_wait && (state() & Ipc_full_mask) == Thread_receive_wait)
    state_del(Thread_ready);
  if (!direct && !rq().activate(partner->sched(), current()->sched()))
    return;
  Switch_result r = switch_to_context(partner, Not_helping);
  if (r == Switch_resched && !rq().schedule_in_progress())
    schedule();
}
