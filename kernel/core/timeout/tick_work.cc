#include "core/timeout/tick_work.h"
#include "core/sched/ready_queue.h"
#include "core/timeout/timeout.h"
#include "core/timeout/timeslice_timeout.h"
#include "debugger/tb_entry.h"
#include "platform/debugger_entry.h"
#include "platform/delay.h"
#include "platform/libc/kformat.h"
#include "platform/panic.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/startup/startup.h"
#include "platform/uart/serial_esc.h"

namespace Tick_hooks {
void (*charge_current)(Unsigned64);
void (*schedule_current)();
bool (*rcu_tick)(Cpu_number);
Mword (*current_user_ip)();
bool (*serial_escape_typed)();
}

Telv_log_event tick_log_event = { "Timer IRQs (kernel scheduling)\0timer", nullptr, nullptr };

namespace {

void log_tick(Mword type, Cpu_number cpu)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, reinterpret_cast<Mword>(__builtin_return_address(0)), cpu.value(),
                                     Telv_tbuf::current_context ? Telv_tbuf::current_context() : 0);
  e->payload[0] = Tick_hooks::current_user_ip ? Tick_hooks::current_user_ip() : 0;
  e->commit();
}

} // namespace

namespace Tick_work {

bool polls_console() { return tick_polls_console || Serial_esc::mode == Serial_esc::Tick_poll; }

bool drains_console() { return Serial_esc::mode != Serial_esc::Irq; }

void run(Cpu_number cpu, bool check_serial_esc)
{
  // Without the serial escape an escape key is dropped with the drain.
  if (check_serial_esc && drains_console() && Tick_hooks::serial_escape_typed
      && Tick_hooks::serial_escape_typed() && polls_console())
    Entry::enter_debugger("SERIAL_ESC");

  if (Mword type = TELV_LOG_SITE_TYPE(tick_log_event))
    log_tick(type, cpu);

  // Whoever was running pays for the whole tick, the idle thread included.
  if (Tick_hooks::charge_current)
    Tick_hooks::charge_current(Us_per_tick);

  bool resched = Tick_hooks::rcu_tick && Tick_hooks::rcu_tick(cpu);

  if (Timeout_queue::cpu(cpu).do_timeouts(Delay::clock_us()))
    resched = true;

  // A scheduling pass in its interrupt window picks anew once it resumes.
  if (!resched || Sched_context::rq.cpu(cpu).schedule_in_progress()
      || !Tick_hooks::schedule_current)
    return;

  Tick_hooks::schedule_current();
  // Every pick of a context charges it through switch_sched, which programs the
  // slice's end; an unset timeslice timeout here would stop time slicing for good.
  if (!Timeslice_timeout::cpu(current_cpu()).is_set())
    assert_fail("timeslice_timeout.cpu(current_cpu())->is_set()", __FILE__, __LINE__,
                __builtin_return_address(0));
}

int print(Tb_entry const *e, char *buf, size_t size)
{
  return ksnprintf(buf, size, "u-ip=0x%lx", e->payload[0]);
}

} // namespace Tick_work
