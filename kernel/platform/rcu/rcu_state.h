#pragma once
// The global read-copy-update state: batch counters and the CPUs a batch waits for.
//
// Callbacks queued on a CPU wait for the next batch to start and complete. A batch
// completes when every CPU that was active at its start has reported a quiescent
// state after that start; a CPU that has not left idle is not waited for.
//
// Batch numbers start at -300 and are compared by their signed difference, so the
// counters may run through zero (and wrap) without stalling callbacks.
#include "platform/byte_spin_lock.h"
#include "platform/rcu/rcu_data.h"
#include "platform/types.h"

class Rcu_state
{
public:
  enum : Smword { Initial_batch = -300 };

  Rcu_state() = default;
  Rcu_state(Rcu_state const &) = delete;
  Rcu_state &operator=(Rcu_state const &) = delete;

  // Queues item on d (d's own CPU, any interrupt state).
  void enqueue(Rcu_data &d, Rcu_item *item, bool (*callback)(Rcu_item *));
  // Whether d's CPU has RCU work: callbacks to move or run, or a quiescent state to
  // report.
  bool pending(Rcu_data const &d) const;
  // Advances d's callbacks and reports its quiescent state; runs the callbacks whose
  // batch is complete. Interrupts must be masked. True asks for a reschedule.
  bool process_callbacks(Rcu_data &d);
  // The CPU joins the batches that start from now on.
  void leave_idle(Rcu_data &d);
  // The CPU stops taking part; it must have nothing queued.
  void enter_idle(Rcu_data &d);
  // When the CPU of gone goes away: here (another CPU's data) takes its callbacks,
  // and no batch waits for it any more.
  void hand_over(Rcu_data &gone, Rcu_data &here);

  Smword current_batch() const { return __atomic_load_n(&_current, __ATOMIC_ACQUIRE); }
  Smword completed_batch() const { return __atomic_load_n(&_completed, __ATOMIC_ACQUIRE); }
  Mword active_cpus() const { return _active; }
  Mword waiting_cpus() const { return _waiting; }
  bool next_pending() const { return __atomic_load_n(&_next_pending, __ATOMIC_ACQUIRE); }

private:
  static Mword bit(Cpu_number c) { return Mword(1) << c.value(); }
  // a >= b in batch numbers.
  static bool reached(Smword a, Smword b) { return Smword(Mword(a) - Mword(b)) >= 0; }

  bool batch_running() const { return _completed != _current; }
  void start_batch();           // lock held
  void cpu_quiet(Rcu_data &d);  // lock held
  void leave_batch(Mword cpu_bit);  // lock held
  void check_quiescent(Rcu_data &d);
  static bool run_done(Rcu_data &d);

  Smword _current = Initial_batch;
  Smword _completed = Initial_batch;
  bool _next_pending = false;   // another batch is wanted after the current one
  Byte_spin_lock _lock;
  Mword _waiting = 0;           // CPUs that still owe a quiescent state
  Mword _active = 0;            // CPUs that take part in batches
};
