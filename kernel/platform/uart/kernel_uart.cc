#include "platform/uart/kernel_uart.h"
#include "platform/uart/register_block.h"
#include "platform/uart/serial_esc.h"
#include "platform/uart/uart_imx.h"
#include "platform/console/filter_console.h"
#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"
#include "platform/kernel_options.h"
#include "platform/kmem.h"
#include "platform/panic.h"
#include "platform/static_object.h"

namespace {

Static_object<Kernel_uart> kernel_uart;
Static_object<Filter_console> kernel_uart_filter;
Static_register_block uart_registers;

// The board's console UART (UART1), used when the options ask for the platform's own.
enum : Unsigned64 { Board_uart_base = 0x02020000 };
enum : unsigned { Board_uart_shift = 0 };

// The board's RAM. A UART "base" in there would have the driver write its set-up
// values over kernel or user memory.
enum : Unsigned64 { Ram_start = 0x80000000, Ram_end = 0xffffffff };

// What the refusal reports when the options name no base of their own.
enum : Unsigned64 { Refused_no_base = 3 };

// The driver's registers, from offset 0 to the last one it uses, before the shift.
enum : Mword { Uart_register_span = Uart_imx::UBMR + 4 };

Register_block *map_register_block(Unsigned64 phys, unsigned shift)
{
  if (shift > Static_register_block::Max_shift)
    panic("UART: illegal reg shift value: %d", int(shift));

  // Map to the end of the base's page, and further if the registers of a base near
  // the end of a page reach into the next one.
  Unsigned64 to_page_end = Page_size - (phys & (Page_size - 1));
  Unsigned64 span = Unsigned64(Uart_register_span) << shift;
  size_t size = static_cast<size_t>(span > to_page_end ? span : to_page_end);

  Address virt = Kmem::mmio_map(phys, size, false, false, Kmem::Mem_device, false);
  if (!virt)
    panic("Invalid register block");
  return uart_registers.construct(shift, virt);
}

bool in_ram(Unsigned64 phys) { return phys >= Ram_start && phys <= Ram_end; }

// The assertion texts name the helpers the wider kernel checks the CPU with.
void check_boot_cpu(Pm_object::Cpu cpu)
{
  if (cpu != Pm_object::Boot_cpu)
    assert_fail("cpu == Cpu_number::boot_cpu()", __FILE__, __LINE__,
                __builtin_return_address(0));
}

} // namespace

Kernel_uart *Kernel_uart::instance() { return kernel_uart.get(); }
bool Kernel_uart::exists() { return kernel_uart.constructed(); }
Filter_console *Kernel_uart::filter() { return kernel_uart_filter.get(); }

Register_block *Kernel_uart::choose_register_block(Kernel_options const &o, bool resume,
                                                   Unsigned64 *refused)
{
  // A configuration accepted once is accepted again on resume, and its mapping kept.
  if (resume && uart_registers.constructed())
    return uart_registers.get();

  if (!o.has(Kernel_options::F_uart_base))
    {
      if (o.uart.access_type != Kernel_options::Uart_platform)
        {
          *refused = Refused_no_base;
          return nullptr;
        }
      return map_register_block(Board_uart_base, Board_uart_shift);
    }

  switch (o.uart.access_type)
    {
    case Kernel_options::Uart_port:
      panic("cannot use IO-Port based uart\n");
    case Kernel_options::Uart_mmio:
      if (in_ram(o.uart.base))
        break;
      return map_register_block(o.uart.base, o.uart.reg_shift);
    default:
      break;
    }
  *refused = o.uart.base;
  return nullptr;
}

void Kernel_uart::startup(bool resume)
{
  Kernel_options const &o = Kernel_options::get();
  Mword baud = o.has(Kernel_options::F_uart_baud) ? o.uart.baud : Mword(Default_baud);
  int irq = o.has(Kernel_options::F_uart_irq) ? int(o.uart.irq) : -1;

  Unsigned64 refused = 0;
  Register_block *regs = choose_register_block(o, resume, &refused);
  if (!regs)
    {
      kprintf("Comport/base 0x%04llx is not accepted by the uart driver!\n",
              static_cast<unsigned long long>(refused));
      // Marked failed, the UART never enters the kernel console and the serial
      // escape leaves it alone.
      set_state(Failed);
      return;
    }

  Uart_console::startup(regs, irq, o.uart.param, resume);
  if (!uart()->change_mode(Line_mode, baud))
    panic("Something is wrong with the baud rate (%u)!\n", unsigned(baud));
}

// An I/O-port UART needs no mapping and could run from the constructor list; every
// other kind needs the kernel's I/O window, which exists from stage 1 on.
int Kernel_uart::init(int early)
{
  Kernel_options const &o = Kernel_options::get();
  bool port = o.uart.access_type == Kernel_options::Uart_port;
  if ((early == From_ctor_list) != port)
    return 0;
  if (o.has(Kernel_options::F_noserial))
    return 1;

  Kernel_uart *u = kernel_uart.construct();
  u->startup(false);
  Pm_list::boot_cpu_list().push_back(u);

  // A failed UART gives a failed filter console, which the kernel console refuses.
  Filter_console *f = kernel_uart_filter.construct(u, Escape_wait);
  Kernel_console::instance()->register_console(f, 0);
  return 1;
}

void Kernel_uart::pm_on_suspend(Cpu cpu)
{
  check_boot_cpu(cpu);
  set_state(state() & Failed);
  // In tick-poll mode the receive interrupt was never on.
  if (Serial_esc::mode != Serial_esc::Tick_poll)
    disable_rcv_irq();
}

void Kernel_uart::pm_on_resume(Cpu cpu)
{
  check_boot_cpu(cpu);
  if (failed())
    return;
  startup(true);
  set_state(Enabled);
  if (Serial_esc::mode != Serial_esc::Tick_poll)
    enable_rcv_irq();
}

#ifndef __arm__
void Kernel_uart::reset_for_test()
{
  kernel_uart = Static_object<Kernel_uart>();
  kernel_uart_filter = Static_object<Filter_console>();
  uart_registers = Static_register_block();
  Pm_list::boot_cpu_list().reset_for_test();
  Uart_console::reset_for_test();
}
#endif
