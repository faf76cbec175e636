#include <new>
#include "core/app_cpu_thread.h"
#include "core/boot_cpu_steps.h"
#include "core/kernel_thread.h"
#include "core/sched/ready_queue.h"
#include "core/timer_tick.h"
#include "platform/cpu/cpu.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/kmem/memory_quota.h"
#include "platform/libc/kstring.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/rcu/rcu.h"
#include "platform/startup/app_cpu.h"

namespace Boot_cpu_steps {

void *alloc_boot_thread_block()
{
  Memory_quota *q = Memory_quota::root();
  if (!q->alloc(Kernel_thread::Block_size))
    return nullptr;
  void *block = Kmem_alloc::allocator()->alloc(Kernel_thread::Block_size);
  if (!block)
    q->free(Kernel_thread::Block_size);
  return block;
}

Kernel_thread *construct_boot_thread(void *block)
{
  // Zeroed first: the thread's CPU word (CPU 0) is read through the stack pointer.
  memset(block, 0, Kernel_thread::Block_size);
  return new (block) Kernel_thread(Memory_quota::root());
}

void alloc_no_cpu_area()
{
  Per_cpu_data::alloc(Cpu_number::nil());
  Per_cpu_data::run_early_ctors(Cpu_number::nil());
}

void run_per_cpu_ctors()
{
  Per_cpu_data::run_ctors(Cpu_number::boot_cpu());
  Per_cpu_data::run_ctors(Cpu_number::nil());
}

// Not yet part of this kernel: each step does nothing until its part is built in.
void bind_to_boot_cpu(Kernel_thread *t)
{
  t->set_cpu(Cpu_number::boot_cpu());
  t->set_home_cpu(Cpu_number::boot_cpu());
  t->state_add(Thread_ready);
}
void make_idle_thread(Kernel_thread *t) { t->sched()->set_prio(Sched_context::Idle_prio); }
void switch_to_kernel_space(Kernel_thread *t)
{
  Sched_context::rq.current().switch_sched(t->sched());
  Timer_tick::setup_boot_cpu();
}
void print_cpu_info() { Cpu::print_boot_infos(); }
// Every further CPU continues on a thread of its own; the board wakes them (this
// one has none to wake).
void start_app_cpus()
{
  App_cpu::continue_on_cpu = App_cpu_thread::continue_on_cpu;
  App_cpu::prepare_and_wake();
}
void enable_timer_tick() { Timer_tick::enable(); }
void set_cpu_kernel_thread(Kernel_thread *t) { Context::set_kernel_context(current_cpu(), t); }
void rcu_leave_idle() { Rcu::leave_idle(Cpu_number::boot_cpu()); }

} // namespace Boot_cpu_steps
