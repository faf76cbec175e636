#include "platform/startup/startup.h"
#include "platform/console/kout.h"
#include "platform/cpu/cpu.h"
#include "platform/init_calls.h"
#include "platform/kernel_options.h"
#include "platform/kip/kip.h"
#include "platform/proc.h"
#include "platform/uart/kernel_uart.h"
#include "platform/uart/serial_esc.h"

bool volatile kernel_running;
bool volatile tick_polls_console;

#include "platform/startup/boot_steps.h"

namespace Startup {

void stage1()
{
  Kernel_uart::init(1);
  Proc::cli();
  Cpu::early_init();

  Kernel_options const &o = Kernel_options::get();
  if (o.has(Kernel_options::F_tick_poll))
    tick_polls_console = true;
  if (o.has(Kernel_options::F_serial_esc)
      && !o.has(Kernel_options::F_noserial | Kernel_options::F_nojdb))
    Serial_esc::mode = Serial_esc::Irq;
}

void stage2()
{
  kputs("Hello from Startup::stage2");
  Boot_steps::register_page_sizes();
  Kip::init();
  Boot_steps::create_kmem_alloc();
  // The boot-time code patch table is empty on this board.
  Boot_steps::init_per_cpu();
  Init_calls::run_early();
  Boot_steps::set_late_ctor_mark();
  Cpu::set_domain_access();
  Boot_steps::construct_kernel_task();
  Boot_steps::init_boot_cpu();
  Boot_steps::init_irq_controller();
  Boot_steps::init_fpu();
  Boot_steps::init_timer();
  Boot_steps::init_kip_clock();
}

} // namespace Startup

KERNEL_INIT(INIT_PRIO_STAGE1) { Startup::stage1(); }
KERNEL_INIT(INIT_PRIO_STAGE2) { Startup::stage2(); }
