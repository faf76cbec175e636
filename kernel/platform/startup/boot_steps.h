#pragma once
// The steps of Startup::stage2 and of the boot CPU's start that belong to kernel
// parts built up over time. Each has its fixed place in the start-up order.
namespace Boot_steps {
// Steps of the object layer, which installs them before stage 2 runs.
extern void (*page_sizes_hook)();
extern void (*kernel_task_hook)();

void register_page_sizes();     // 4 KiB, 2 MiB, 1 GiB
void create_kmem_alloc();       // size, reserve and map kernel memory
void init_per_cpu();            // per-CPU offsets, boot CPU's area
void set_late_ctor_mark();      // per-CPU constructors registered so far
void construct_kernel_task();   // over the kernel page directory and the root quota
void init_boot_cpu();           // CPU set-up of the boot CPU; marks it present and online
void init_irq_controller();     // the GIC, then the platform's (empty) hook
void init_fpu();
void init_timer();              // generic timer of the boot CPU
void init_kip_clock();          // the clock routines in the kernel info page
}
