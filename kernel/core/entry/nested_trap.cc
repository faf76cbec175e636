#include "core/entry/nested_trap.h"
#include "platform/cache.h"
#include "platform/debugger_entry.h"
#include "platform/panic.h"
#include "platform/trap_state.h"
#include "debugger/telv.h"

namespace {
unsigned nesting[Nested_trap::Max_cpus];
}

namespace Nested_trap {

// One CPU on this board; per-CPU identification comes with the per-CPU data.
unsigned current_cpu() { return 0; }

unsigned depth() { return nesting[current_cpu()]; }

int enter(Trap_state *ts)
{
  unsigned cpu = current_cpu();
  Telv::Trap_handler handler = Telv::nested_trap_handler;
  if (!handler)
    {
      ts->dump();
      panic("Nested trap handler not yet initialized");
    }
  ++nesting[cpu];
  int r = handler(ts, cpu);
  --nesting[cpu];
  // The debugger may have changed code.
  Cache::flush_dcache_all();
  return r;
}

void enter_text(char const *reason)
{
  if (Telv::present())
    Entry::enter_debugger(reason);
}

} // namespace Nested_trap
