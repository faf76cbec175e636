#include <new>
#include "core/boot_cpu_steps.h"
#include "core/kernel_thread.h"
#include "core/timer_tick.h"
#include "platform/cpu/cpu.h"

namespace {
// Until kernel memory exists the boot thread lives in a block of its own.
alignas(Kernel_thread::Block_size) char boot_thread_block[Kernel_thread::Block_size];
}

namespace Boot_cpu_steps {

void *alloc_boot_thread_block() { return boot_thread_block; }

Kernel_thread *construct_boot_thread(void *block)
{
  return new (block) Kernel_thread();
}

// Not yet part of this kernel: each step does nothing until its part is built in.
void alloc_no_cpu_area() {}
void bind_to_boot_cpu(Kernel_thread *) {}
void make_idle_thread(Kernel_thread *) {}
void switch_to_kernel_space(Kernel_thread *) { Timer_tick::setup_boot_cpu(); }
void run_no_cpu_ctors() {}
void print_cpu_info() { Cpu::print_boot_infos(); }
void start_app_cpus() {}
void enable_timer_tick() { Timer_tick::enable(); }
void set_cpu_kernel_thread(Kernel_thread *) {}
void rcu_leave_idle() {}

} // namespace Boot_cpu_steps
