#include "platform/platform_control.h"
#include "platform/console/kout.h"
#include "platform/proc.h"
#include "platform/startup/startup.h"

namespace Platform {

void (*shutdown_hook)();
bool volatile reboot_on_halt;

void shutdown(int code)
{
  kernel_running = false;
  if (shutdown_hook)
    shutdown_hook();
  kputs("\nShutting down...");
  halt(code);
}

void halt(int)
{
  if (reboot_on_halt)
    reboot();
  for (;;)
    {
      Proc::Status s = Proc::cli_save();
      Proc::wfi();
      Proc::sti_restore(s);
      Proc::yield();
    }
}

} // namespace Platform
