#include <new>
#include "core/app_cpu_thread.h"
#include "core/kernel_thread.h"
#include "core/boot_workload.h"
#include "core/drq/drq_env.h"
#include "core/sched/ready_queue.h"
#include "core/timer_tick.h"
#include "platform/cpu/cpu.h"
#include "platform/delay.h"
#include "platform/fpu/fpu.h"
#include "platform/gic/gic.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/kmem/memory_quota.h"
#include "platform/libc/kstring.h"
#include "platform/panic.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/perf/perf_cnt.h"
#include "platform/proc.h"
#include "platform/rcu/rcu.h"
#include "platform/startup/app_cpu.h"
#include "platform/timer/timer.h"

namespace {

// The further CPUs' workload: what each new CPU runs before it idles (nothing yet).
Boot_workload_fn const app_cpu_workloads[] = { nullptr };

struct Kernel_env
{
  App_cpu_thread *recorded(Cpu_number cpu)
  { return static_cast<App_cpu_thread *>(Context::kernel_context(cpu)); }

  bool charge() { return Memory_quota::root()->alloc(Context::Block_size); }
  void refund() { Memory_quota::root()->free(Context::Block_size); }
  void *alloc_block() { return Kmem_alloc::allocator()->alloc(Context::Block_size); }

  App_cpu_thread *construct(void *block)
  {
    // Zeroed first, as the boot thread's: the CPU word is read through the stack
    // pointer as soon as the thread's stack is in use.
    memset(block, 0, Context::Block_size);
    return new (block) App_cpu_thread(Memory_quota::root());
  }

  // Nobody else knows the thread yet, so its CPU fields need no lock. It stays in
  // the kernel's own task (no space of its own), as every kernel thread.
  void place(App_cpu_thread *t, Cpu_number cpu)
  {
    t->set_cpu(cpu);
    t->set_home_cpu(cpu);
  }
};

[[noreturn]] void bootstrap_entry(App_cpu_thread *t, bool resume)
{
  App_cpu_thread::bootstrap(t, resume);
}

// Leaves the trampoline stack for good.
[[noreturn]] void enter(App_cpu_thread *t, bool resume)
{
  asm volatile("mov sp, %0\n\t"
               "mov r0, %1\n\t"
               "mov r1, %2\n\t"
               "bx %3"
               : : "r"(t->init_stack()), "r"(t), "r"(Mword(resume)), "r"(bootstrap_entry)
               : "r0", "r1", "memory");
  __builtin_unreachable();
}

// Whether t belongs to the CPU running this: the CPU number is the thread's own
// here, so ask the CPU object for the affinity the hardware reports.
bool placed_on_this_cpu(App_cpu_thread const *t)
{
  return App_cpu::cpu_object(t->get_cpu()).phys_id() == (Proc::mpidr() & Cpu::Phys_id_mask);
}

} // namespace

App_cpu_thread *App_cpu_thread::create(Cpu_number cpu, bool is_new)
{
  Kernel_env env;
  return App_cpu_thread_create::create<App_cpu_thread>(env, cpu, is_new);
}

void App_cpu_thread::continue_on_cpu(Cpu_number cpu, bool resume)
{
  Cpu &c = App_cpu::cpu_object(cpu);
  c.init(resume, false);
  Pic::init_ap(cpu.value(), resume);
  Timer::init(cpu.value());
  App_cpu::check_clock(Delay::clock_us(), cpu);
  Perf_cnt::init(c);
  enter(create(cpu, !resume), resume);
}

void App_cpu_thread::bootstrap(App_cpu_thread *t, bool resume)
{
  Cpu_number cpu = t->get_cpu();
  if (Drq_env::online(cpu) && !placed_on_this_cpu(t))
    assert_fail("!check || check_for_current_cpu()", __FILE__, __LINE__,
                __builtin_return_address(0));
  t->state_add(Thread_ready);
  Fpu::init(cpu.value(), resume);
  // The kernel's own address space needs no switch: kernel threads run in hyp mode
  // on the kernel's table, which the trampoline loaded.

  Cpu::mark_present(cpu.value());
  // Under the lock other CPUs post pending requests with: each of them sees this
  // CPU either offline (and applies its request directly) or online with a queue
  // it will serve.
  Queue &q = Drq_env::pending_rq_q(cpu);
  Proc::Status s = q.lock();
  Cpu::mark_online(cpu.value());
  q.unlock(s);

  // Off the trampoline stack now: the next CPU may have it.
  App_cpu::release_start_lock(App_cpu::trampoline_data());

  if (!resume)
    {
      Context::set_kernel_context(cpu, t);
      t->sched()->set_prio(Sched_context::Idle_prio);
      Timer_tick::setup(cpu);
      Rcu::leave_idle(cpu);
      Sched_context::rq.current().switch_sched(t->sched());
      Per_cpu_data::run_ctors(cpu);
    }
  else
    {
      if (Context::forget_address_space)
        Context::forget_address_space(cpu);
      Rcu::leave_idle(cpu);
    }

  if (App_cpu::online_event)
    App_cpu::online_event();

  Timer_tick::enable();
  Proc::sti();
  if (!resume)
    App_cpu::cpu_object(cpu).print_infos();

  for (Boot_workload_fn const *w = app_cpu_workloads; *w; ++w)
    (*w)();
  Kernel_thread::idle();
}

