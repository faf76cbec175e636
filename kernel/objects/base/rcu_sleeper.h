#pragma once
// Sleeping through one RCU grace period, as the reap list does before it frees
// objects. Only the thread code can block the current thread, so it supplies the
// sleeper; this layer queues the RCU item whose callback wakes it.
#include "platform/types.h"

class Rcu_sleeper
{
public:
  // Interrupts off: the current thread now waits for RCU and is not ready; the
  // answer names the waiting thread for the two calls below.
  virtual void *begin_rcu_wait() = 0;
  // The RCU callback, on the waiter's home CPU: ready again. True asks the RCU
  // code to reschedule.
  virtual bool end_rcu_wait(void *waiter) = 0;
  // Interrupts off: schedules until end_rcu_wait has run. Must run on the home CPU.
  virtual void sleep_while_rcu_wait(void *waiter) = 0;

  // The thread code's sleeper; installed at start-up.
  static Rcu_sleeper *(*current)();

  // Blocks the current thread until a full grace period has passed.
  static void wait_grace_period();

protected:
  ~Rcu_sleeper() = default;
};
