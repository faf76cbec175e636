// The thread code's side of a wait for one RCU grace period: the waiting context
// leaves the ready state with Thread_lock_wait and the RCU callback wakes it.
#include "core/context.h"
#include "core/sched/ready_queue.h"
#include "objects/base/rcu_sleeper.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"

namespace {

class Context_rcu_sleeper : public Rcu_sleeper
{
public:
  constexpr Context_rcu_sleeper() = default;

  void *begin_rcu_wait() override
  {
    Context *c = ::current();
    c->state_change(Thread_ready, Thread_lock_wait);
    return c;
  }

  bool end_rcu_wait(void *waiter) override
  {
    Context *t = static_cast<Context *>(waiter);
    kassert(t->home_cpu() == current_cpu());
    t->state_change(Thread_lock_wait, Thread_ready);
    return Sched_context::rq.current().wake(t->sched(), ::current()->sched());
  }

  void sleep_while_rcu_wait(void *waiter) override
  {
    Context *c = static_cast<Context *>(waiter);
    // A wake-up meant for something else (an IPC timeout or partner, a request
    // answered) can make the context ready while it still waits: it goes on waiting,
    // or schedule() would pick it again at once and, with interrupts off, no tick
    // would ever end the grace period. The callback clears the wait on this CPU, so
    // with interrupts off the test and the change cannot race with it.
    while (c->state() & Thread_lock_wait)
      {
        c->state_del(Thread_ready);
        c->schedule();
      }
  }
};

Context_rcu_sleeper sleeper;

Rcu_sleeper *context_sleeper() { return &sleeper; }

} // namespace

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 2) { Rcu_sleeper::current = context_sleeper; }
