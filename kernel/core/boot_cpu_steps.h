#pragma once
// The boot thread's steps that belong to kernel parts built up over time.
#include "platform/types.h"

class Kernel_thread;

namespace Boot_cpu_steps {
void *alloc_boot_thread_block();                 // 4096 bytes, charged to the root quota
Kernel_thread *construct_boot_thread(void *block);
void alloc_no_cpu_area();                        // per-CPU area of "no CPU" and its ctors
void bind_to_boot_cpu(Kernel_thread *t);         // current and home CPU, ready state
void make_idle_thread(Kernel_thread *t);         // priority 0
void switch_to_kernel_space(Kernel_thread *t);   // address space, sched context, tick set-up
void run_per_cpu_ctors();                        // late entry for CPU 0, then "no CPU"
void print_cpu_info();                           // cache configuration, CPU identification
void start_app_cpus();
void enable_timer_tick();
void set_cpu_kernel_thread(Kernel_thread *t);
void rcu_leave_idle();
}
