#pragma once
// The IPC fast path of the system-call entry, inline into it (the entry is the one
// user, in the object layer, which finds the partner).
#include "core/context_switch_fast.h"
#include "core/sched/ready_queue.h"
#include "core/thread.h"
#include "qb/msg_tag.h"

// The untyped words of this thread's message into partner's UTCB; the common short
// message without a call.
[[gnu::always_inline]] inline void Thread::copy_untyped(Thread *partner, unsigned words)
{
  if (!words)
    return;
  if (words <= 2)
    {
      Mword *d = partner->utcb()->mr;
      Mword const *src = utcb()->mr;
      if (words > 0)
        d[0] = src[0];
      if (words > 1)
        d[1] = src[1];
    }
  else
    copy_words(partner->utcb(), utcb(), words);
}

// The system-call entry's fast path. It takes exactly the cases in which the general
// path would copy a short untyped message to a partner on this CPU that waits for
// it and switch to the partner directly, with nothing to queue, arm, disarm, claim
// or transfer besides: a call into an open wait without queued senders or into a
// closed wait for this thread, and a reply-and-wait to a caller in its closed wait
// for this thread, with nobody queued here and the CPU spending another context's
// time. Both threads' other conditions are in their fast words and state words.
template<typename Switch_space, typename Label>
[[gnu::always_inline]] inline void Thread::ipc_fast(Trap_state *frame, Thread *partner, Mword tag,
                                                    Mword rights, bool call,
                                                    Switch_space switch_space, Label label,
                                                    Mword caller_slow)
{
  enum : Mword
  {
    Slow_tag_bits = QB_MSG_TAG_ITEMS_MASK | QB_MSG_TAG_TRANSFER_FPU | QB_MSG_TAG_NO_SWITCH,
  };
  Mword ms = state(), ps = partner->state();
  Sender *pp = partner->_partner;
  // Nothing but the FPU bit beside ready here and a plain receive wait there. Each
  // term is non-zero when it keeps the call off this path: one test for all.
  Mword slow = caller_slow | (tag & Slow_tag_bits)
               | (((ms ^ Thread_ready) | (ps ^ Thread_receive_wait)) & ~Mword(Thread_fpu_owner))
               | Ipc_fast_word::slow_reasons(fast_word().raw(), partner->fast_word().raw())
               | partner->running_under_lock();
  // A reply goes to a caller in its closed wait for this thread, with nobody
  // queued here.
  if (!call)
    slow |= (reinterpret_cast<Mword>(pp) ^ reinterpret_cast<Mword>(static_cast<Sender *>(this)))
            | reinterpret_cast<Mword>(_sender_list.first());
  if (slow)
    return;
  if (call)
    {
      // An open wait nobody is queued for, or a closed wait for this thread.
      if ((reinterpret_cast<Mword>(pp) | reinterpret_cast<Mword>(partner->_sender_list.first()))
          && pp != static_cast<Sender *>(this))
        return;
    }
  else if (Sched_context::rq.cpu_unchecked(get_cpu()).current() == sched())
    return;

  // A message to the thread that called us uses up the reply partner; a reply
  // through it has used it. Most calls come from a thread without one.
  Mword caller = _caller;
  if (!call || (caller && (caller ^ reinterpret_cast<Mword>(partner)) <= 3))
    _caller = 0;

  copy_untyped(partner, qb_msg_tag_words(qb_msg_tag_from_raw(tag)));
  Syscall_frame *r = partner->_rcv_regs;
  r->tag = tag & ~Mword(QB_MSG_TAG_ERROR);
  // The label is read only here: one register less to keep across the checks.
  r->label = label();
  // A call into an open wait: the partner can reply to this thread once.
  if (call && !pp)
    partner->_caller = reinterpret_cast<Mword>(this) | (rights & 3);
  // Both states are known but for the FPU bit (checked above): the partner's
  // receive wait becomes ready, and this thread's ready a receive wait.
  partner->state_replace(ps ^ (Thread_receive_wait ^ Thread_ready));

  // This thread waits for the answer in its entry frame; the partner runs on the
  // current time.
  _partner = call ? static_cast<Sender *>(partner) : nullptr;
  _rcv_regs = reinterpret_cast<Syscall_frame *>(&frame->r[0]);
  _sender_queued = false;
  state_replace(ms ^ (Thread_ready ^ Thread_receive_wait));
  switch_fast(frame, partner, (ms | ps) & Thread_fpu_owner, switch_space);
}

