// What the timer tick and the trace entries need of the running context and of RCU,
// bound where the context code lives (the lower layers cannot see contexts).
#include "core/context.h"
#include "core/timeout/tick_work.h"
#include "debugger/tb_entry.h"
#include "platform/init_calls.h"
#include "platform/rcu/rcu.h"

namespace {
void charge_current(Unsigned64 us) { current()->charge_time(us); }
void schedule_current() { current()->schedule(); }
Mword current_user_ip() { return current()->regs()->pc; }
Mword current_context() { return reinterpret_cast<Mword>(current()); }
unsigned current_cpu_number() { return current_cpu().value(); }
}

KERNEL_INIT(INIT_PRIO_TICK_BINDING)
{
  Tick_hooks::charge_current = charge_current;
  Tick_hooks::schedule_current = schedule_current;
  Tick_hooks::current_user_ip = current_user_ip;
  Tick_hooks::rcu_tick = Rcu::do_pending_work;
  // Every trace entry's header names the writer's CPU and context.
  Telv_tbuf::current_cpu = current_cpu_number;
  Telv_tbuf::current_context = current_context;
}
