#include "platform/startup/boot_steps.h"

// Not yet part of this kernel: each step does nothing until its part is built in.
namespace Boot_steps {
void register_page_sizes() {}
void create_kmem_alloc() {}
void init_per_cpu() {}
void set_late_ctor_mark() {}
void construct_kernel_task() {}
void init_boot_cpu() {}
void init_irq_controller() {}
void init_fpu() {}
void init_timer() {}
void init_kip_clock() {}
}
