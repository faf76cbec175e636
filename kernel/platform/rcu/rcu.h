#pragma once
// The kernel's read-copy-update: the global state and every CPU's data, and the
// operations the rest of the kernel calls. Rcu::call is declared with Rcu_item.
//
// Callers of the quiescent-state hook: each CPU's timer tick, the thread switch and
// the thread deletion paths, with interrupts masked.
#include "platform/per_cpu/cpu_number.h"
#include "platform/rcu/rcu_data.h"
#include "platform/rcu/rcu_item.h"
#include "platform/rcu/rcu_state.h"

namespace Rcu {

Rcu_state &state();
Rcu_data &cpu_data(Cpu_number cpu);

inline bool pending(Rcu_data const &d) { return state().pending(d); }
inline bool process_callbacks(Rcu_data &d) { return state().process_callbacks(d); }
inline void leave_idle(Cpu_number cpu) { state().leave_idle(cpu_data(cpu)); }
inline void enter_idle(Rcu_data &d) { state().enter_idle(d); }

// The quiescent-state hook: cpu (the current one) passed a quiescent state. When it
// has RCU work, reports the state and processes its callbacks. Interrupts must be
// masked. True asks for a reschedule.
inline bool do_pending_work(Cpu_number cpu)
{
  Rcu_data &d = cpu_data(cpu);
  if (!pending(d))
    return false;
  d.set_quiescent();
  return process_callbacks(d);
}

// Start-up: the global state (main range), then the boot CPU's data and the
// per-CPU constructor for every further CPU (early range).
void init_global();
void init_boot_cpu();

} // namespace Rcu
