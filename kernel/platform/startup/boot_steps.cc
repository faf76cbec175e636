#include "platform/startup/boot_steps.h"
#include "platform/cpu/cpu.h"
#include "platform/fpu/fpu.h"
#include "platform/gic/gic.h"
#include "platform/kip/kip_clock.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/timer/timer.h"

namespace Boot_steps {
void (*page_sizes_hook)();
void (*kernel_task_hook)();

void register_page_sizes() { if (page_sizes_hook) page_sizes_hook(); }
void create_kmem_alloc() { Kmem_alloc::create(); }
void init_per_cpu()
{
  Per_cpu_data::init_offsets();
  Per_cpu_data::alloc(Cpu_number::boot_cpu());
}
void set_late_ctor_mark() { Per_cpu_data::set_late_ctor_mark(); }
void construct_kernel_task() { if (kernel_task_hook) kernel_task_hook(); }
void init_boot_cpu() { Cpu::boot_object().init(false, true); }
void init_irq_controller() { Gic::init(); }
void init_fpu() { Fpu::init(0, false); }
void init_timer() { Timer::init(0); }

void init_kip_clock()
{
  Scaler const &us = Timer::cnt_to_us_scaler();
  Scaler const &ns = Timer::cnt_to_ns_scaler();
  Kip::init_clock({ us.mult, us.shift }, { ns.mult, ns.shift });
}
}
