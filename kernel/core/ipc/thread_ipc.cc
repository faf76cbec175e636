// The IPC operation: one optional send phase to a partner, then one optional
// receive phase from a named sender (closed wait) or from anyone (open wait).
// Messages are copied only when both sides are ready; a sender that finds its
// partner busy queues in the partner's sender list, a receiver without a sender
// sleeps. Everything runs with interrupts off on the caller's CPU; the only places
// that block are the send wait, the receive sleep and the transfer wait.
#include "core/ipc/ipc_timeouts.h"
#include "core/sched/cpu_lock.h"
#include "core/sched/ready_queue.h"
#include "core/thread.h"
#include "core/timeout/thread_ipc_timeout.h"
#include "platform/delay.h"
#include "platform/kassert.h"
#include "platform/proc.h"
#include "qb/ipc_error.h"
#include "qb/timeout.h"

namespace {

Ready_queue &rq() { return Sched_context::rq.current(); }

} // namespace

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
  if (zero_send_timeout)
    {
      utcb()->error = QB_IPC_SETIMEOUT;
      return Hs_failed;
    }
  set_wait_queue(&receiver->_sender_list);
  sender_enqueue(&receiver->_sender_list, sched()->prio());
  if (receiver->_partner == static_cast<Sender *>(this))
    receiver->_sender_queued = true;
  return Hs_queued;
}

// Abort of a queued send: true when the send failed (code written), false when
// the receiver was already copying and the send completes after all.
bool Thread::abort_send(Mword code)
{
  Prio_list *q = wait_queue();
  if (in_sender_list() && q)
    {
      Thread *receiver = reinterpret_cast<Thread *>(reinterpret_cast<Address>(q) & ~Mword(Block_size - 1));
      sender_dequeue(q);
      set_wait_queue(nullptr);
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
bool Thread::send_wait(Mword send_timeout, Syscall_frame *regs)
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
  (void)regs;
}

void Thread::do_ipc(qb_msg_tag_t const &tag, Mword label_word, Thread *partner, bool have_receive,
                    Sender *sender, Mword timeout, Syscall_frame *regs, Mword rights)
{
  assert_cpu_locked();
  kassert(this == current());
  kassert(!(state() & Thread_ipc_mask));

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

      // Partners are homed on this CPU: the board has one, and the deferred-request
      // handshake with another CPU is not built.
      kassert(partner->home_cpu() == home_cpu() || partner->home_cpu().is_nil());
      Handshake_result r = handshake_receiver(partner, (timeout >> 16) == 0x400);
      do_switch = !(tag.raw & QB_MSG_TAG_NO_SWITCH);
      switch (r)
        {
        case Hs_closed:
        case Hs_open:
          {
            partner->state_change(Thread_ready | Thread_send_wait | Thread_receive_wait,
                                  Thread_transfer_in_progress);
            if (Timeout *t = partner->timeout())
              {
                t->reset();
                partner->set_timeout(nullptr);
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
          if (!send_wait(timeout >> 16, regs))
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

// The end of every IPC: a call answered by a plain send leaves no reply partner
// behind; a receive that did not complete reports why.
void Thread::finish_ipc(Thread *partner, Sender *sender, Syscall_frame *regs)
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

// The common case, a call to a partner waiting for exactly this sender or in an
// open wait, or a reply-and-wait to a caller; a short untyped message; nobody
// else queued for this thread; no timeout to arm: the message goes straight over
// and the CPU switches to the partner. Everything else takes the general path
// (false: nothing was changed).
bool Thread::fast_ipc(qb_msg_tag_t const &tag, Mword label_word, Thread *partner, Sender *sender,
                      Mword timeout, Syscall_frame *regs, Mword rights)
{
  enum : Mword { Slow_tag_bits = QB_MSG_TAG_ITEMS_MASK | QB_MSG_TAG_TRANSFER_FPU | QB_MSG_TAG_NO_SWITCH };
  if ((tag.raw & Slow_tag_bits) || (timeout & 0xffff) || partner == this)
    return false;
  assert_cpu_locked();
  kassert(!(state() & Thread_ipc_mask));
  if ((partner->state() & (Ipc_full_mask | Thread_dead)) != Thread_receive_wait)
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

  copy_words(partner->utcb(), utcb(), qb_msg_tag_words(tag));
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
  if (switch_to_context(partner, Not_helping) == Switch_resched && !rq().schedule_in_progress())
    schedule();
  while ((state() & Ipc_full_mask) == Thread_receive_wait)
    {
      state_del(Thread_ready);
      schedule();
    }
  finish_ipc(partner, sender, regs);
  return true;
}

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

  while ((state() & Ipc_full_mask) == Thread_receive_wait)
    {
      state_del(Thread_ready);
      // A receive from oneself is how user code sleeps: give the others a turn.
      if (sender == static_cast<Sender *>(this))
        set_sched(sched());
      schedule();
      if ((state() & Ipc_full_mask) == Thread_receive_wait && (next = next_sender(sender)))
        {
          state_change(Thread_receive_wait | Thread_timeout, Thread_receive_in_progress);
          next->deliver_to(this, !sender);
          state_del(Thread_ipc_mask);
          return;
        }
    }
  kassert(state() & Thread_ready);
}

// Makes the partner of a successful send ready: directly switching to it (on the
// time of the context being charged) or by the ordinary preemption rule.
void Thread::wake_partner(Thread *partner, bool direct, bool will_wait)
{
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
