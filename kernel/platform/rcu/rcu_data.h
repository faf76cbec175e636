#pragma once
// The RCU state of one CPU. Only its own CPU touches it, with interrupts masked;
// the hand-over of a CPU that goes away is the one exception (see Rcu_state).
#include "platform/per_cpu/cpu_number.h"
#include "platform/rcu/rcu_list.h"
#include "platform/types.h"

class Rcu_data
{
public:
  explicit Rcu_data(Cpu_number cpu) : _cpu(cpu) {}
  Rcu_data(Rcu_data const &) = delete;
  Rcu_data &operator=(Rcu_data const &) = delete;

  // The per-CPU constructor: builds cpu's copy of the Per_cpu<Rcu_data> at obj.
  static void construct(void *obj, Cpu_number cpu);

  Cpu_number cpu() const { return _cpu; }
  bool is_idle() const { return _idle; }
  // Called when the CPU passed a quiescent state (a tick, a switch).
  void set_quiescent() { _quiescent = true; }
  // Callbacks queued and not yet run on this CPU.
  Mword queued() const { return _len; }

  // Read-only views for the debugger.
  Smword batch() const { return _batch; }
  bool quiescent() const { return __atomic_load_n(&_quiescent, __ATOMIC_RELAXED); }
  bool owes_quiescent_state() const { return __atomic_load_n(&_pending, __ATOMIC_RELAXED); }
  Smword cur_batch() const { return _cur_batch; }
  Rcu_item const *next_head() const { return _next.head(); }
  Rcu_item const *cur_head() const { return _cur.head(); }
  Rcu_item const *done_head() const { return _done.head(); }

private:
  friend class Rcu_state;

  Smword _batch = 0;            // the current batch this CPU last saw
  bool _quiescent = false;      // passed a quiescent state since then
  bool _pending = false;        // still owes a quiescent state for _batch
  bool _idle = true;            // takes no part in batches until leave_idle
  Smword _cur_batch = 0;        // the batch the callbacks of _cur wait for
  Rcu_list _next;               // queued, no batch assigned yet
  Mword _len = 0;               // items in all three lists
  Rcu_list _cur;                // waiting for _cur_batch to complete
  Rcu_list _done;               // ready to run
  Cpu_number _cpu;
};
