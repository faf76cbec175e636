#include "core/boot_cpu_steps.h"
#include "core/boot_workload.h"
#include "core/idle_wait.h"
#include "core/kernel_thread.h"
#include "platform/console/kout.h"
#include "platform/delay.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/kip/kip.h"
#include "platform/platform_control.h"
#include "platform/proc.h"
#include "platform/startup/boot_debugger_entry.h"
#include "platform/startup/exit_question.h"
#include "platform/startup/startup.h"

extern "C" Boot_workload_fn const _boot_workloads[];

void Boot_workload::run_all()
{
  for (Boot_workload_fn const *w = _boot_workloads; *w; ++w)
    (*w)();
}

[[noreturn]] static void enter_boot_thread(Kernel_thread *t)
{
  asm volatile("mov sp, %0\n\t"
               "mov r0, %1\n\t"
               "bl _ZN13Kernel_thread13init_boot_cpuEv"
               : : "r"(t->init_stack()), "r"(t) : "r0", "memory");
  __builtin_unreachable();
}

void kernel_main()
{
  Platform::shutdown_hook = exit_question;
  kputs(Kip::version_string(Kip::kip()));

  void *block = Boot_cpu_steps::alloc_boot_thread_block();
  if (!block)
    panic("no memory for the boot thread");

  Kernel_thread *kernel = Boot_cpu_steps::construct_boot_thread(block);
  kassert((reinterpret_cast<Mword>(kernel->init_stack()) & 7) == 0);

  asm volatile("mcr p15, 0, %0, c7, c5, 6\n\t"      // BPIALL
               "mcr p15, 4, %0, c8, c3, 4\n\t"      // TLBIALLNSNHIS
               "dsb ish\n\tisb" : : "r"(0) : "memory");
  enter_boot_thread(kernel);
}

void Kernel_thread::init_boot_cpu()
{
  kernel_running = true;
  Boot_cpu_steps::alloc_no_cpu_area();
  Boot_cpu_steps::bind_to_boot_cpu(this);

  Unsigned64 now = Delay::clock_us();
  if (now > 0x1cae8c13dfffull)
    kprintf("\n\033[31mKERNEL\033[m: Warning: System clock initialized to %llu on boot CPU\n",
            now);

  Boot_cpu_steps::make_idle_thread(this);
  Boot_cpu_steps::switch_to_kernel_space(this);
  Boot_cpu_steps::run_per_cpu_ctors();

  Proc::sti();
  Boot_cpu_steps::print_cpu_info();
  Boot_cpu_steps::start_app_cpus();
  Proc::cli();

  kputs("Calibrating timer loop...");
  Boot_cpu_steps::enable_timer_tick();
  Proc::sti();
  kputs("Timer calibration done.");

  bootstrap();
}

void Kernel_thread::bootstrap()
{
  Boot_cpu_steps::set_cpu_kernel_thread(this);
  Boot_cpu_steps::rcu_leave_idle();
  boot_debugger_entry();
  Boot_workload::run_all();
  idle();
}

void Kernel_thread::idle()
{
  for (;;)
    Idle::wait_once();
}
