#pragma once
// Deferred requests between contexts, posted state changes and the per-CPU
// pending-request queue.
//
// A context's scheduling state changes only on its home CPU. Work for a context
// travels there as a Drq on the context's DRQ queue; a state change travels as a
// Pending_state merge. Either way the context is linked into its home CPU's
// pending-request queue, and that CPU is kicked with the Request IPI when the
// queue goes from empty to non-empty, so IPIs coalesce per CPU. A request for a
// context homed on the current CPU costs a direct call.
//
// A context without a usable home CPU (none yet or any more: 16, or an offline
// one) has nobody to run its requests, so the sender runs them itself at once,
// and a waiting sender never blocks for them.
//
// Drq_ops<Context, Env> is a template only so that this header needs no complete
// Context; Ctx is Context (the request functions take Context *). What it needs:
//
//   Ctx (the context):
//     Mword state() const; void state_add(Mword); void state_del(Mword);
//     void state_change(Mword del, Mword add);
//     void state_add_atomic(Mword); void state_del_atomic(Mword);
//     Cpu_number home_cpu() const;   Cpu_number get_cpu() const;
//     Drq &drq();  Queue &drq_q();  Queue_item &pending_rq();
//     Pending_state &pending_state();
//     static Ctx *from_pending_rq(Queue_item *);   // the context of a pending_rq()
//     static Ctx *kernel_context(Cpu_number);      // the CPU's kernel thread
//     bool migration_pending() const;              // a migration request waits
//     void arrive_on_cpu();                        // Thread::arrive_on_cpu
//     bool serve_migration_request();              // Thread::serve_migration_request
//     bool in_ready_list() const;                  // its sched is queued
//     void ready_enqueue_head();                   // queue its sched at the head
//     bool preempts_current() const;               // the preemption decision
//     void schedule();                             // on the current context
//     void requeue_for_kernel_drq();   // ready with time left on its home CPU:
//                                      // put its sched back at the head
//     bool switch_to_kernel_context(Ctx *k);  // switch_sched + switch_to_context
//                                             // (Not_helping); true unless result 0
//   The context starts at the base of its 4 KiB block (Drq::owner).
//   Free functions: Ctx *current(); Cpu_number current_cpu().
//
//   Env (the CPUs, see drq_env.h for the kernel's):
//     static Queue &pending_rq_q(Cpu_number);  static Local_drq &local_drq(Cpu_number);
//     static Mword &ipi_sent(Cpu_number);      static bool online(Cpu_number);
//     static void send_request_ipi(Cpu_number);
#include "core/drq/drq.h"
#include "core/drq/pending_state.h"
#include "core/drq/queue.h"
#include "core/drq/tb_entry_drq.h"
#include "core/thread_state.h"
#include "platform/panic.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/proc.h"

#define DRQ_ASSERT(cond, text)                                                     \
  do {                                                                             \
    if (__builtin_expect(!(cond), 0))                                              \
      assert_fail(text, __FILE__, __LINE__, __builtin_return_address(0));         \
  } while (0)

template<typename Ctx, typename Env>
class Drq_ops
{
public:
  // A function sent with send_drq: runs in target on target's home CPU.
  typedef bool (*Send_fn)(Ctx *target, void *arg);

  // Delivers drq (a request, or an answer going back to its owner) to target.
  // The CPU lock must be held. True asks the current CPU to reschedule.
  static bool enqueue_drq(Ctx *target, Drq *drq)
  {
    DRQ_ASSERT(Proc::irqs_disabled(), "cpu_lock.test()");
    Ctx *o = static_cast<Ctx *>(drq->owner());
    trace(o == target ? Tb_entry_drq::Send_reply : Tb_entry_drq::Do_send, target, drq, false);

    Cpu_number cpu = current_cpu();
    Cpu_number home = target->home_cpu();
    if (home == cpu || !Env::online(home))
      return run_here(target, drq);

    Queue &q = target->drq_q();
    {
      Queue_guard g(q);
      q.enqueue(drq);
    }

    // The target may have moved here meanwhile; then whoever dequeued it first
    // runs it.
    if (target->home_cpu() == cpu)
      return take_back(q, drq) ? run_here(target, drq) : false;

    bool kick = false, offline = false;
    {
      Queue &pq = Env::pending_rq_q(home);
      Queue_guard g(pq);
      if (target->home_cpu() != home)
        return false;        // moved: the migration carries its queue along
      offline = !Env::online(home);
      if (!offline)
        kick = link_pending_rq(pq, target);
    }
    if (kick)
      send_ipi(home);
    // Went offline meanwhile: nobody there would run it.
    if (offline && take_back(q, drq))
      return run_here(target, drq);
    return false;
  }

  // Runs one request in h, or accepts the answer to h's own request. local: the
  // request's owner runs on this CPU and is woken directly. True asks for a
  // reschedule.
  static bool execute_drq(Ctx *h, Drq *drq, bool local)
  {
    Ctx *o = static_cast<Ctx *>(drq->owner());
    if (o == h)
      {
        trace(Tb_entry_drq::Do_reply, h, drq, false);
        return accept_answer(h);
      }

    trace(Tb_entry_drq::Do_request, h, drq, false);
    bool resched = false;
    if (drq->func)
      {
        apply_pending_state(h);
        Mword r = drq->func(drq, h, drq->arg);
        resched = r & Drq::Need_resched;
        if (r & Drq::No_answer)
          return resched;
      }
    if (local)
      {
        wake_owner(o);
        return resched;
      }
    return enqueue_drq(o, drq) | resched;
  }

  // Runs c's queued requests; c is the current context on its home CPU. True: the
  // CPU must reschedule (asked for, or c can no longer run).
  static bool handle_drq(Ctx *c)
  {
    DRQ_ASSERT(check_for_current_cpu(c), "check_for_current_cpu()");
    DRQ_ASSERT(Proc::irqs_disabled(), "cpu_lock.test()");

    bool resched = false;
    Mword st = c->state();
    if (st & (Thread_migrate | Thread_resched))
      {
        c->state_del(Thread_migrate | Thread_resched);
        resched = st & Thread_resched;
        if (st & Thread_migrate)
          c->arrive_on_cpu();
      }

    Queue &q = c->drq_q();
    while (!q.empty())
      {
        Queue_item *qi;
        {
          Queue_guard g(q);
          qi = q.first();
          if (!qi)
            break;
          DRQ_ASSERT(q.dequeue(qi), "Queue::dequeue(qi)");
        }
        resched |= execute_drq(c, static_cast<Drq *>(qi), false);
      }

    c->state_del_atomic(Thread_drq_ready);
    return resched || !(c->state() & Thread_ready_mask);
  }

  // Runs fn(target, arg) in target on its home CPU and waits for it; the current
  // context sends its own Drq. Answers fn's result.
  static bool send_drq(Ctx *target, Send_fn fn, void *arg)
  {
    Ctx *r = static_cast<Ctx *>(current());
    Cpu_number home = target->home_cpu();
    // Here, or nowhere to go: the sender runs it itself.
    if (home == current_cpu() || !Env::online(home))
      return fn(target, arg);

    Drq *d = &r->drq();
    DRQ_ASSERT(!(r->state() & Thread_drq_ready) || r->home_cpu() == home,
               "wait != Drq::Wait || !(cur->state() & Thread_drq_ready) || cur->home_cpu() == home_cpu()");
    DRQ_ASSERT(!(r->state() & Thread_drq_wait),
               "(wait != Drq::Wait && drq != &_drq) || !(cur->state() & Thread_drq_wait)");
    DRQ_ASSERT(!d->queued(), "!drq->queued()");
    DRQ_ASSERT(static_cast<Ctx *>(d->owner()) != target, "drq->context() != this");
    trace(Tb_entry_drq::Send, target, d, true, reinterpret_cast<void const *>(fn));

    Send_record rec{ target, fn, arg, false };
    d->func = run_send_fn;
    d->arg = &rec;
    DRQ_ASSERT(check_for_current_cpu(r), "check_for_current_cpu()");
    r->state_add_atomic(Thread_drq_wait);
    enqueue_drq(target, d);

    // Woken for another reason (a timeout, a cancel): sleep on until the answer.
    while (r->state() & Thread_drq_wait)
      {
        r->state_del_atomic(Thread_ready_mask);
        r->schedule();
      }

    trace(Tb_entry_drq::Done, target, d, true, reinterpret_cast<void const *>(fn));
    return rec.result;
  }

  // Runs func in the current CPU's kernel thread. True asks for a reschedule.
  static bool kernel_context_drq(Drq::Func func, void *arg)
  {
    Ctx *c = static_cast<Ctx *>(current());
    Cpu_number cpu = current_cpu();
    c->requeue_for_kernel_drq();

    Ctx *k = Ctx::kernel_context(cpu);
    if (c == k)
      return func(nullptr, c, arg) & Drq::Need_resched;

    Local_drq &rq = Env::local_drq(cpu);
    rq.func = func;
    rq.arg = arg;
    rq.requester = c;
    {
      Queue_guard g(k->drq_q());
      k->drq_q().enqueue(&rq);
    }
    return c->switch_to_kernel_context(k);
  }

  // Posts a state change for c (bits to set, bits to clear) and hands it to c's
  // home CPU.
  static void post_state_change(Ctx *c, Mword add, Mword del)
  {
    c->pending_state().post(add, del);
    post_pending_state(c);
  }

  // Hands c, whose change is posted, to its home CPU; a change for a context
  // without an online home CPU takes effect at once.
  static void post_pending_state(Ctx *c)
  {
    for (;;)
      {
        Cpu_number home = c->home_cpu();
        if (Env::online(home))
          {
            bool kick;
            {
              Queue &pq = Env::pending_rq_q(home);
              Queue_guard g(pq);
              if (c->home_cpu() != home)
                return;          // the migration carries the change along
              kick = link_pending_rq(pq, c);
            }
            if (kick)
              send_ipi(home);
            return;
          }

        // Home CPUs change under this lock, so the change cannot miss a new home.
        Byte_spin_guard g(c->pending_state().lock());
        if (c->home_cpu() != home)
          continue;
        Mword add, del;
        if (c->pending_state().take_locked(&add, &del))
          c->state_change(del, add);
        return;
      }
  }

  // The Request IPI's work: every context queued on this CPU's pending-request
  // queue. The CPU lock must be held. current_out: set to the current context
  // when a migration request waits for it (the caller serves it). True asks for
  // a reschedule.
  static bool handle_pending_rqs(Ctx *&current_out)
  {
    Cpu_number cpu = current_cpu();
    Ctx *cur = static_cast<Ctx *>(current());
    Queue &pq = Env::pending_rq_q(cpu);
    bool resched = false;

    for (;;)
      {
        Queue_item *qi;
        {
          Queue_guard g(pq);
          qi = pq.first();
          if (!qi)
            break;
          DRQ_ASSERT(pq.dequeue(qi), "dequeue(qi)");
        }
        Ctx *c = Ctx::from_pending_rq(qi);
        DRQ_ASSERT(check_for_current_cpu(c), "c->check_for_current_cpu()");
        apply_pending_state(c);

        if (c->migration_pending())
          {
            if (c == cur)
              {
                current_out = c;
                if (!c->drq_q().empty())
                  resched |= handle_drq(c);
              }
            else
              resched |= c->serve_migration_request();
            if (c->home_cpu() != cpu)
              continue;
          }
        else if (c->state() & Thread_migrate)
          {
            c->state_del(Thread_migrate);
            c->arrive_on_cpu();
          }

        if (!c->drq_q().empty())
          {
            if (c == cur)
              resched |= handle_drq(c);
            else
              c->state_add_atomic(Thread_drq_ready);
          }

        if (c != cur && (c->state() & Thread_ready_mask))
          {
            bool preempt = c->preempts_current();
            if (!c->in_ready_list())
              c->ready_enqueue_head();
            resched |= preempt;
          }
      }
    return resched;
  }

  // Takes a posted change and applies it to c's state; false when none was posted.
  static bool apply_pending_state(Ctx *c)
  {
    if (!c->pending_state().posted())
      return false;
    Mword add, del;
    if (!c->pending_state().take(&add, &del))
      return false;
    c->state_change(del, add);
    return true;
  }

private:
  struct Send_record
  {
    Ctx *target;
    Send_fn fn;
    void *arg;
    bool result;
  };

  static Mword run_send_fn(Drq *, Context *target, void *arg)
  {
    Send_record *rec = static_cast<Send_record *>(arg);
    rec->result = rec->fn(static_cast<Ctx *>(target), rec->arg);
    return 0;
  }

  static bool check_for_current_cpu(Ctx const *c) { return c->home_cpu() == current_cpu(); }

  // Executes drq here and lets a woken target on this CPU run soon.
  static bool run_here(Ctx *target, Drq *drq)
  {
    bool resched = execute_drq(target, drq, true);
    Cpu_number cpu = current_cpu();
    // Only a context that belongs to this CPU goes into its ready queue: a context
    // without a home CPU must not be run by whoever served its request.
    if (target->home_cpu() == cpu && target->get_cpu() == cpu
        && (target->state() & Thread_ready_mask) && !target->in_ready_list())
      {
        target->ready_enqueue_head();
        return true;
      }
    return resched;
  }

  // Takes drq out of q again unless its home CPU got it first.
  static bool take_back(Queue &q, Drq *drq)
  {
    Queue_guard g(q);
    return drq->queued() && q.dequeue(drq);
  }

  static bool accept_answer(Ctx *h)
  {
    h->state_del_atomic(Thread_drq_wait);
    h->state_add_atomic(Thread_ready);
    return apply_pending_state(h) && !(h->state() & Thread_ready_mask);
  }

  static void wake_owner(Ctx *o)
  {
    o->state_del_atomic(Thread_drq_wait);
    o->state_add_atomic(Thread_ready);
  }

  // Queues c on pq (locked) unless it is there; true when pq was empty.
  static bool link_pending_rq(Queue &pq, Ctx *c)
  {
    if (c->pending_rq().queued())
      return false;
    return pq.enqueue(&c->pending_rq());
  }

  static void send_ipi(Cpu_number to)
  {
    Env::send_request_ipi(to);
    __atomic_add_fetch(&Env::ipi_sent(current_cpu()), 1, __ATOMIC_RELAXED);
  }

  static void trace(Tb_entry_drq::Kind kind, Ctx const *target, Drq const *drq, bool wait,
                    void const *func = nullptr)
  {
    if (Mword type = TELV_LOG_SITE_TYPE(drq_log_event))
      Tb_entry_drq::log(type, kind, func ? func : reinterpret_cast<void const *>(drq->func),
                        target, drq, target->home_cpu().value(), wait,
                        reinterpret_cast<Mword>(__builtin_return_address(0)));
  }
};

#undef DRQ_ASSERT
