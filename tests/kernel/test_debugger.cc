// A stand-in debugger for test kernels: it reports every entry with its reason on
// the console and returns, so that system tests can see which paths enter the
// debugger and why.
#include "debugger/telv.h"
#include "platform/console/kout.h"
#include "platform/debugger_entry.h"
#include "platform/init_calls.h"
#include "platform/trap_state.h"
#include "test_cmdline.h"

namespace {

int report_entry(Trap_state *ts, unsigned cpu)
{
  switch (ts->error)
    {
    case Entry::Dbg_reason:
      kprintf("test debugger: entered on CPU %u: %s\n", cpu, reinterpret_cast<char const *>(ts->r[0]));
      return 0;
    case Entry::Dbg_text:
    case Entry::Dbg_command:
      kprintf("test debugger: entered on CPU %u: %.*s\n", cpu, int(ts->r[1]),
              reinterpret_cast<char const *>(ts->r[0]));
      return 0;
    default:
      kprintf("test debugger: trap %08lx at %08lx\n", ts->error, ts->pc);
      return 1;
    }
}

} // namespace

// Installed with the debugger's own place in the start-up order, for kernels booted
// with "test=debugger".
KERNEL_INIT(INIT_PRIO_DEBUGGER)
{
  if (test_selected("debugger"))
    Telv::nested_trap_handler = report_entry;
}
