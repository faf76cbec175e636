#include "platform/panic.h"
#include "platform/trap_state.h"
#include "debugger/telv.h"

// Exceptions taken while the kernel runs. Nothing may fault in kernel mode: show the
// state, give the debugger a chance, then stop.
extern "C" void hyp_kernel_fault(Mword kind, Trap_state *ts)
{
  static char const *const kinds[] = {
    "undefined instruction", "hypervisor call", "prefetch abort", "data abort",
    "hyp trap", "IRQ", "FIQ",
  };
  ts->dump();
  if (Telv::present() && Telv::nested_trap_handler(ts, 0) == 0)
    return;
  panic("unexpected %s in kernel mode", kind < 7 ? kinds[kind] : "exception");
}
