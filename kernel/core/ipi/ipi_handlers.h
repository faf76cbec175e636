#pragma once
// What the four IPIs do on the CPU that received them. The handlers run from the
// interrupt entry after the SGI's end-of-interrupt, with IRQs and FIQs masked, and
// touch only the receiving CPU's queues, counters and ready queue.
//
// The logic is written against an environment so that the host can run it with
// fake contexts; the kernel's binding (ipi_binding.cc) supplies the real one.
//   Env::Ctx                        a context: home_cpu(), state(), in_ready_list(),
//                                   ready_enqueue_head(), handle_drq(), schedule()
//   static Ctx *current();          static Cpu_number cpu();   (the receiving CPU)
//   static Ipi_stat &stat();        this CPU's counters
//   static bool handle_pending_rqs(Ctx *&current_out);
//   static bool rcu_work(Cpu_number);     quiescent state and due callbacks
//   static bool take_migration_request(Ctx *);
//   static bool schedule_in_progress(Cpu_number);
//   static bool handle_calls();     the cross-CPU call queue
//   static void enter_debugger_ipi();
//   static void charge_current(Unsigned64 us);
//   static bool expire_timeouts(Cpu_number);
//   static bool timeslice_set(Cpu_number);
#include "core/ipi/ipi.h"
#include "core/sched/cpu_lock.h"
#include "core/thread_state.h"
#include "platform/panic.h"
#include "platform/types.h"

template<typename Env>
struct Ipi_handlers
{
  using Ctx = typename Env::Ctx;

  enum : Mword { Us_per_tick = 1000 };

  // All remote work in one pass and at most one schedule call.
  static void serve_request()
  {
    assert_cpu_locked();
    Cpu_number cpu = Env::cpu();
    ++Env::stat().rcvd;

    Ctx *migrating = nullptr;
    bool resched = Env::handle_pending_rqs(migrating);
    resched |= Env::rcu_work(cpu);
    if (migrating)
      resched |= Env::take_migration_request(migrating);

    Ctx *c = Env::current();
    if (c->home_cpu() == cpu)
      resched |= c->handle_drq();

    if (!Env::schedule_in_progress(cpu))
      {
        if (resched)
          c->schedule();
        return;
      }

    // The IPI came in schedule's interrupt window: schedule must not be entered
    // again, but the pass it resumes has to find the interrupted context if it is
    // still ready, or that context would stay off its ready queue.
    if ((c->state() & Thread_ready_mask) && c->home_cpu() == cpu && !c->in_ready_list())
      c->ready_enqueue_head();
  }

  // The calls say nothing about scheduling here; their owners wake what they must.
  static void serve_global_request()
  {
    assert_cpu_locked();
    ++Env::stat().rcvd;
    Env::handle_calls();
  }

  static void serve_debug()
  {
    ++Env::stat().rcvd;
    Env::enter_debugger_ipi();
  }

  // A tick's scheduling work without its hardware part (compare value, pin
  // acknowledgement, serial escape, trace) and without counting it as received.
  static void serve_timer()
  {
    Cpu_number cpu = Env::cpu();
    Env::charge_current(Us_per_tick);
    bool resched = Env::rcu_work(cpu);
    resched |= Env::expire_timeouts(cpu);
    if (!resched || Env::schedule_in_progress(cpu))
      return;

    Env::current()->schedule();
    // Every pick charges the chosen context and programs its slice's end; an unset
    // timeslice timeout here would stop time slicing for good.
    if (!Env::timeslice_set(Env::cpu()))
      assert_fail("timeslice_timeout.cpu(current_cpu())->is_set()", __FILE__, __LINE__,
                  __builtin_return_address(0));
  }
};
