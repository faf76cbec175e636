#pragma once
// Moving a thread to another CPU, and setting its scheduling parameters on the way.
//
// A thread's scheduling state changes only on its home CPU. The requester puts a
// Migration_request (on its own stack) into the thread's pending-migration slot and
// spins until the request is done; the thread's home CPU carries it out (directly
// when that is the requester's CPU, else through the pending-request queue and the
// Request IPI). Leaving takes the thread out of every queue of the old CPU and
// points its home at the target; the target picks it up through its own
// pending-request queue, re-arms the IPC timeout there and makes it ready. A
// request for the home CPU itself only changes priority and quantum. A newer
// request replaces an older one that is still pending, and releases its requester.
//
// A thread homed on an offline CPU (or on none) has nobody to serve its request:
// the requester carries it out itself.
//
// Migration_ops<Thr, Env> is a template so that the host can run it on simulated
// CPUs; thread_migration.cc binds it to the kernel's Thread. What it needs:
//
//   Thr (the thread):
//     Mword state() const; void state_add(Mword); void state_del(Mword);
//     void state_change(Mword del, Mword add);
//     Cpu_number home_cpu() const; void set_home_cpu(Cpu_number);
//     Migration_request *exchange_migration(Migration_request *);   // atomic
//     Queue_item &pending_rq(); Pending_state &pending_state();
//     Sched_context *sched() const; Sched_context *own_sched();
//     void set_sched(Sched_context *);   // the current CPU's ready queue follows
//     Timeout *timeout() const;
//     bool handle_drq();                 // its DRQs (and arrival) on its home CPU
//     bool preempts_current() const;     // the preemption decision on this CPU
//     void schedule();                   // on the current context
//
//   Env (the CPUs):
//     static Cpu_number cpu();  static Thr *current();  static bool online(Cpu_number);
//     static Context *context_of(Thr *);
//     static Queue &pending_rq_q(Cpu_number);
//     static void send_request_ipi(Cpu_number);  static Mword &ipi_sent(Cpu_number);
//     static Ready_queue &rq(Cpu_number);
//     static Sched_context *charged(Cpu_number);       // the CPU's current sched
//     static void charge(Sched_context *);             // switch_sched on this CPU
//     static void restart_slice(Sched_context *);      // charge with a full slice
//     static Sched_context *kernel_sched(Cpu_number);  // its kernel thread's
//     static bool kernel_context_drq(Drq::Func, void *arg);
//     static void arm_timeout(Timeout *, Cpu_number);  // into this CPU's wheel
//     static void save_fpu(Thr *);      // an FPU owner's registers into its state
//     static bool run_drqs_here(Thr *); // for a thread homed on an offline CPU
//     static void trace(Thr const *, Migration_request const *);
//     static void relax();              // one turn of the requester's spin
#include "core/drq/drq.h"
#include "core/drq/pending_state.h"
#include "core/drq/queue.h"
#include "core/sched/cpu_lock.h"
#include "core/sched/ready_queue.h"
#include "core/sched/sched_context.h"
#include "core/sched/sched_param.h"
#include "core/thread_state.h"
#include "core/timeout/timeout.h"
#include "platform/byte_spin_lock.h"
#include "platform/panic.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/proc.h"
#include "platform/types.h"

// On the requester's stack while it waits.
struct Migration_request
{
  Cpu_number cpu;               // the target
  Sched_param const *sp;        // the parameters to apply on the way
  uint8_t volatile done;        // 1: carried out or superseded; the requester may go

  void finish() { __atomic_store_n(&done, uint8_t(1), __ATOMIC_RELEASE); }
  bool finished() const { return __atomic_load_n(&done, __ATOMIC_ACQUIRE); }
};

#define MIGRATION_ASSERT(cond, text)                                               \
  do {                                                                             \
    if (__builtin_expect(!(cond), 0))                                              \
      assert_fail(text, __FILE__, __LINE__, __builtin_return_address(0));         \
  } while (0)

template<typename Thr, typename Env>
class Migration_ops
{
public:
  // The request as Run_thread makes it, interrupts off. Returns when it is done.
  static void request_migration(Thr *t, Migration_request *r)
  {
    assert_cpu_locked();
    check_alignment(r);
    Env::trace(t, r);

    if (Migration_request *older = t->exchange_migration(r))
      older->finish();

    // The home CPU may change under a dispatch (another request carried out first,
    // or the thread died): then the request is still pending and is dispatched to
    // the new home, or nobody would ever serve it.
    while (!r->finished() && !dispatch(t))
      ;

    while (!r->finished())
      {
        Proc::sti();
        Env::relax();
        Proc::cli();
      }
  }

  // On the home CPU, interrupts off: takes the pending request and carries it out.
  // True asks for a reschedule.
  static bool take_migration_request(Thr *t)
  {
    assert_cpu_locked();
    Migration_request *m = t->exchange_migration(nullptr);
    if (!m)
      return false;
    if (prepare(t, m))
      return true;

    if (t == Env::current())
      {
        // A thread cannot take itself off its CPU while it runs: the CPU's kernel
        // thread does it with this thread switched out.
        MIGRATION_ASSERT(Env::cpu() == t->home_cpu(), "current_cpu() == home_cpu()");
        Drq_arg a{ t, m };
        return Env::kernel_context_drq(migration_drq, &a);
      }
    return move(t, m);
  }

  // The same for a thread that is not the current one (the Request IPI's work).
  static bool serve_migration_request(Thr *t)
  {
    MIGRATION_ASSERT(Env::current() != t, "current() != this");
    assert_cpu_locked();
    Migration_request *m = t->exchange_migration(nullptr);
    if (!m)
      return false;
    if (prepare(t, m))
      return true;
    return move(t, m);
  }

  // Run by the old home CPU's kernel thread for its formerly current thread.
  static Mword migration_drq(Drq *, Context *, void *arg)
  {
    Drq_arg *a = static_cast<Drq_arg *>(arg);
    move(a->thread, a->request);
    return Drq::No_answer | Drq::Need_resched;
  }

  // Takes t off its home CPU (this one, or an offline one: remote) and points its
  // home at the request's target; finishes the request. The caller holds the home
  // CPU's pending-request queue lock when remote. True asks for a reschedule.
  static bool leave_home_cpu(Thr *t, Migration_request *m, bool remote)
  {
    Cpu_number cpu = Env::cpu();
    Cpu_number home = t->home_cpu();
    MIGRATION_ASSERT(home == cpu || !Env::online(home), "check_for_current_cpu()");
    MIGRATION_ASSERT(Env::current() != t, "current() != this");
    assert_cpu_locked();

    // The new CPU sets it again in its own wheel.
    if (Timeout *to = t->timeout())
      to->reset();

    Ready_queue &q = Env::rq(remote ? home : cpu);
    if (q.schedule_in_progress() == Env::context_of(t))
      q.set_schedule_in_progress(nullptr);
    q.dequeue(t->sched());

    bool resched = false;
    if (!remote && Env::charged(cpu) == t->sched())
      {
        Env::charge(Env::kernel_sched(cpu));
        resched = true;
      }

    Queue &pq = Env::pending_rq_q(home);
    Proc::Status s = 0;
    if (!remote)
      s = pq.lock();
    MIGRATION_ASSERT(pq.is_locked(), "q.q_lock()->test()");
    if (t->pending_rq().queued())
      MIGRATION_ASSERT(pq.dequeue(&t->pending_rq()), "q.dequeue(&_pending_rq)");

    if (t->sched() != t->own_sched())
      {
        // A lent scheduling context stays behind; set_sched queues the own one on
        // this CPU, which is not where the thread goes.
        t->set_sched(t->own_sched());
        Env::rq(cpu).dequeue(t->own_sched());
      }
    apply_params(t->own_sched(), *m->sp);

    MIGRATION_ASSERT(!t->sched()->queued(), "!in_ready_list()");
    MIGRATION_ASSERT(!t->pending_rq().queued(), "!_pending_rq.queued()");

    t->state_add(Thread_migrate);
    {
      Byte_spin_guard g(t->pending_state().lock());
      Mword add, del;
      if (t->pending_state().take_locked(&add, &del))
        t->state_change(del, add);
      t->set_home_cpu(m->cpu);
    }

    // m lies on the requester's stack: not touched once it is finished.
    m->finish();
    if (!remote)
      pq.unlock(s);
    return resched;
  }

  // Hands t, whose home is now `target`, to that CPU. True asks for a reschedule.
  static bool join_new_cpu(Thr *t, Cpu_number target)
  {
    Queue &pq = Env::pending_rq_q(target);
    Proc::Status s = pq.lock();
    if (t->home_cpu() != target)
      {
        // Moved on meanwhile; its new home takes care of it.
        pq.unlock(s);
        return false;
      }

    if (!Env::online(target))
      {
        pq.unlock(s);
        return Env::run_drqs_here(t);
      }

    if (t->pending_rq().queued())
      {
        pq.unlock(s);
        return false;
      }

    if (target == Env::cpu())
      {
        pq.unlock(s);
        // Arrives here: handle_drq runs arrive_on_cpu for Thread_migrate.
        t->handle_drq();
        if (!(t->state() & Thread_ready_mask))
          return false;
        bool preempt = t->preempts_current();
        Env::rq(target).enqueue(t->sched(), false);
        return preempt;
      }

    bool kick = pq.enqueue(&t->pending_rq());
    pq.unlock(s);
    if (kick)
      send_ipi(target);
    return false;
  }

  // New priority and quantum on the home CPU, interrupts off; the thread stays.
  static void set_sched_params(Thr *t, Sched_param const &p)
  {
    Cpu_number home = t->home_cpu();
    Ready_queue &q = Env::rq(home);
    q.dequeue(t->sched());
    apply_params(t->own_sched(), p);
    // A new slice with the new quantum, not the rest of the old one.
    if (home == Env::cpu() && Env::charged(home) == t->own_sched())
      Env::restart_slice(t->own_sched());
    // A CPU that is not running has no ready queue to put it in.
    if ((t->state() & Thread_ready_mask) && Env::online(home))
      q.enqueue(t->sched(), false);
  }

  // On the new CPU, interrupts off: the IPC timeout goes into this CPU's wheel.
  static void arrive_on_cpu(Thr *t)
  {
    Timeout *to = t->timeout();
    Cpu_number cpu = Env::cpu();
    if (!to || !Env::online(cpu))
      return;
    MIGRATION_ASSERT(t->home_cpu() == cpu, "cpu == current_cpu()");
    MIGRATION_ASSERT(!to->is_set(), "! is_set()");
    // One that fired before the move has done its work already.
    if (!to->has_hit())
      Env::arm_timeout(to, cpu);
  }

private:
  struct Drq_arg
  {
    Thr *thread;
    Migration_request *request;
  };

  static void check_alignment(Migration_request const *r)
  {
    Address migration_addr = reinterpret_cast<Address>(r);
    MIGRATION_ASSERT(!(migration_addr & 0x3), "!(migration_addr & 0x3)");
  }

  static void apply_params(Sched_context *sc, Sched_param const &p)
  {
    sc->set(p);
    sc->set_left(Signed64(sc->quantum()));
  }

  // The part before the move. True: the target is the home CPU, and the request is
  // done with the new parameters.
  static bool prepare(Thr *t, Migration_request *m)
  {
    if (m->cpu == t->home_cpu())
      {
        set_sched_params(t, *m->sp);
        m->finish();
        return true;
      }
    check_alignment(m);
    // The FPU registers stay on this CPU: the state goes with the thread.
    Env::save_fpu(t);
    return false;
  }

  static bool move(Thr *t, Migration_request *m)
  {
    Cpu_number target = m->cpu;        // m may be gone once the leave finishes it
    bool resched = leave_home_cpu(t, m, false);
    resched |= join_new_cpu(t, target);
    return resched;
  }

  // One attempt to hand the pending request to t's home CPU, or to carry it out
  // here. False: the home changed before it could be handed over.
  static bool dispatch(Thr *t)
  {
    Cpu_number cpu = Env::cpu();
    Cpu_number home = t->home_cpu();
    if (home == cpu)
      {
        // The current thread may have moved itself: the CPU is asked again.
        if (take_migration_request(t) && !Env::rq(Env::cpu()).schedule_in_progress())
          Env::current()->schedule();
        return true;
      }

    Queue &pq = Env::pending_rq_q(home);
    Proc::Status s = pq.lock();
    if (t->home_cpu() != home)
      {
        pq.unlock(s);
        return false;
      }

    if (Env::online(home))
      {
        bool kick = !t->pending_rq().queued() && pq.enqueue(&t->pending_rq());
        pq.unlock(s);
        if (kick)
          send_ipi(home);
        return true;
      }

    // Nobody runs on the home CPU: carried out here, under its queue lock.
    Migration_request *m = t->exchange_migration(nullptr);
    if (!m)
      {
        pq.unlock(s);
        return true;
      }
    if (m->cpu == home)
      {
        set_sched_params(t, *m->sp);
        m->finish();
        pq.unlock(s);
        return true;
      }
    Cpu_number target = m->cpu;
    bool resched = leave_home_cpu(t, m, true);
    pq.unlock(s);
    resched |= join_new_cpu(t, target);
    if (resched && !Env::rq(cpu).schedule_in_progress())
      Env::current()->schedule();
    return true;
  }

  static void send_ipi(Cpu_number to)
  {
    Env::send_request_ipi(to);
    __atomic_add_fetch(&Env::ipi_sent(Env::cpu()), 1, __ATOMIC_RELAXED);
  }
};

#undef MIGRATION_ASSERT

// Trace records of the log event "Thread migration": payload words 1-4 hold the
// thread's state, its user pc, its old home CPU and the target CPU.
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"

extern Telv_log_event migration_log_event;

struct Tb_entry_migration
{
  static void log(Mword type, Mword state, Mword user_ip, unsigned from, unsigned to);
  // "migrate from %u to %u (state=%lx user ip=%lx)" into buf (at most size bytes,
  // NUL-terminated); returns the length the whole text has.
  static int print(Tb_entry const *e, char *buf, size_t size);
};
