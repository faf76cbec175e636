#pragma once
// The kernel's own serial console: the UART console configured from the kernel
// options, registered (behind the escape-sequence filter) with the kernel console.
#include "platform/uart/uart_console.h"
#include "platform/uart/pm_object.h"

class Filter_console;
class Irq_base;
struct Kernel_options;
template<typename> class Static_object;

class Kernel_uart : public Uart_console, public Pm_object
{
public:
  enum : Mword
  {
    Default_baud = 115200,
    Line_mode = 3,            // the mode the driver is set to; it accepts every rate
    Escape_wait = 400,        // 400 x 25 us for the next byte of an escape sequence
  };

  void pm_on_suspend(Cpu cpu) override;
  void pm_on_resume(Cpu cpu) override;

  // The two calls of init during start-up, by their argument.
  enum Init_call : int { From_ctor_list = 0, From_stage1 = 1 };

  // Called with From_ctor_list right after the kernel console is built and with
  // From_stage1 at the start of stage 1; one of the two calls does the work (see
  // the .cc) and returns 1, the other returns 0. Returns 1 without building
  // anything when the options ask for no kernel UART.
  static int init(int early);

  // Configures the register block and baud rate from the options and starts the
  // driver. A configuration the driver cannot use is reported and marks the UART
  // failed.
  void startup(bool resume);

  // Attaches the UART's interrupt and enables the receive interrupt; false (and
  // nothing enabled) when the interrupt controller refused the pin.
  bool setup_irq();

  // Hit handler of the UART interrupt object.
  static void handle_irq(Irq_base *irq, Mword arg);

  static Kernel_uart *instance();     // fails "_constructed" before init built it
  static bool exists();
  static Filter_console *filter();    // the filter console around it; same guard

#ifndef __arm__
  static void reset_for_test();
#endif

private:
  Kernel_uart() = default;
  friend class Static_object<Kernel_uart>;

  static Register_block *choose_register_block(Kernel_options const &o, bool resume,
                                               Unsigned64 *refused);
};
