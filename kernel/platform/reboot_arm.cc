#include "platform/platform_control.h"
#include "platform/init_calls.h"
#include "platform/kmem.h"
#include "platform/proc.h"

namespace {
enum : Mword { Watchdog_phys = 0x020bc000, Wcr_srs = 0x10, Wcr_wde = 0x4 };
Address watchdog;
}

namespace Platform {

void init_reboot()
{
  watchdog = Kmem::mmio_map(Watchdog_phys, 2, false, false, Kmem::Mem_device, false);
}

void reboot()
{
  Proc::cli();
  if (watchdog)
    {
      // Assert the software reset signal and enable the watchdog with timeout 0.
      auto wcr = reinterpret_cast<uint16_t volatile *>(watchdog);
      *wcr = uint16_t((*wcr & 0xef) | Wcr_wde);
    }
  for (;;)
    Proc::wfi();
}

} // namespace Platform

// Right after the kernel console: a panic at any later point can reset the board.
KERNEL_INIT(INIT_PRIO_KERNEL_CONSOLE + 5) { Platform::init_reboot(); }
