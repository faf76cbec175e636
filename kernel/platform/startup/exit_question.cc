#include "platform/startup/exit_question.h"
#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"
#include "platform/platform_control.h"
#include "platform/debugger_entry.h"
#include "platform/proc.h"

void exit_question()
{
  Platform::reboot_on_halt = true;
  // Nothing else runs while the question waits: the tick would drain the answer
  // into the key ring.
  Proc::cli();
  Kernel_console *con = Kernel_console::instance();
  for (;;)
    {
      kputs("\nReturn reboots, \"k\" enters Qb kernel debugger...");
      // Without a console that can deliver a key nobody could answer: reboot.
      int c = (con->get_attributes() & Console::In) ? con->getchar(true) : -1;
      if (c == 'k' || c == 'K')
        {
          Entry::enter_debugger("_exit");
          continue;
        }
      kputs("\033[1mRebooting...\033[0m");
      Platform::reboot();
    }
}
