// The IPI handlers bound to the kernel's contexts, DRQ queues, RCU, timeouts and
// debugger entry, and the start-up of the IPI objects and of the thread module's
// per-CPU state.
#include "core/context.h"
#include "core/drq/cpu_call.h"
#include "core/drq/drq_env.h"
#include "core/drq/drq_ops.h"
#include "core/ipi/ipi_binding.h"
#include "core/ipi/ipi_handlers.h"
#include "core/ipi/ipi_irqs.h"
#include "core/ipi/thread_cpu_state.h"
#include "core/sched/ready_queue.h"
#include "core/timeout/timeout.h"
#include "core/timeout/timeslice_timeout.h"
#include "platform/debugger_entry.h"
#include "platform/delay.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/rcu/rcu.h"


bool (*Ipi_binding::take_migration_request)(Context *current);

namespace {

struct Kernel_env
{
  using Ctx = Context;

  static Ctx *current() { return ::current(); }
  static Cpu_number cpu() { return current_cpu(); }
  static Ipi_stat &stat() { return Ipi_stat::cpu(current_cpu()); }

  static bool handle_pending_rqs(Ctx *&current_out)
  { return Drq_ops<Context, Drq_env>::handle_pending_rqs(current_out); }

  static bool rcu_work(Cpu_number cpu) { return Rcu::do_pending_work(cpu); }

  static bool take_migration_request(Ctx *c)
  {
    // Only set when the current context has a migration pending, which needs the
    // migration code that installs this hook.
    kassert(Ipi_binding::take_migration_request);
    return Ipi_binding::take_migration_request(c);
  }

  static bool schedule_in_progress(Cpu_number cpu)
  { return Sched_context::rq.cpu(cpu).schedule_in_progress() != nullptr; }

  static bool handle_calls() { return Cpu_call::handle_calls(); }
  static void enter_debugger_ipi() { Entry::enter_debugger_ipi(); }
  static void charge_current(Unsigned64 us) { ::current()->charge_time(us); }
  static bool expire_timeouts(Cpu_number cpu)
  { return Timeout_queue::cpu(cpu).do_timeouts(Delay::clock_us()); }
  static bool timeslice_set(Cpu_number cpu) { return Timeslice_timeout::cpu(cpu).is_set(); }
};

using Handlers = Ipi_handlers<Kernel_env>;

} // namespace

void Thread_ipi::serve_request_ipi(Irq_base *, Mword) { Handlers::serve_request(); }
void Thread_ipi::serve_global_request_ipi(Irq_base *, Mword) { Handlers::serve_global_request(); }
void Thread_ipi::serve_debug_ipi(Irq_base *, Mword) { Handlers::serve_debug(); }
void Thread_ipi::serve_timer_ipi(Irq_base *, Mword) { Handlers::serve_timer(); }

void *Thread_cpu_state::debug_stack_block()
{
  return Kmem_alloc::allocator()->alloc(Debug_stack_size);
}

KERNEL_INIT(INIT_PRIO_EARLY_IPI)
{
  Thread_cpu_state::init_boot_cpu();
}

KERNEL_INIT(INIT_PRIO_IPI_IRQS)
{
  Ipi_irqs::init();
}
