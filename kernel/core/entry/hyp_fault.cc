#include "core/entry/nested_trap.h"
#include "platform/console/kout.h"
#include "platform/panic.h"
#include "platform/trap_state.h"

namespace {
enum : Mword { Hsr_ec_shift = 26, Ec_dabt_kernel = 0x25, Dfsc_async_abort = 0x11 };
Mword serror_count[Nested_trap::Max_cpus];
}

Mword Nested_trap::serror_count(unsigned cpu) { return cpu < Max_cpus ? ::serror_count[cpu] : 0; }

// Faults of the kernel itself. Nothing may fault in hyp mode: the debugger gets the
// trap; without one, or when it does not deal with it, the kernel stops.
extern "C" void hyp_kernel_fault(Mword kind, Trap_state *ts)
{
  unsigned cpu = Nested_trap::current_cpu();
  if (kind > 3)
    kprintf("KERNEL%u: Unknown hyp fault %lu at %lx hsr=%lx\n", cpu, kind, ts->pc, ts->error);
  if (kind == 3 && ts->exception_class() == Ec_dabt_kernel
      && (ts->error & 0x3f) == Dfsc_async_abort && cpu < Nested_trap::Max_cpus)
    ++serror_count[cpu];

  if (Nested_trap::enter(ts) == 0)
    return;
  ts->dump();
  Nested_trap::enter_text("In-kernel fault");
  kputs("Unhandled in-kernel fault -- halting!");
  panic("in-kernel fault");
}
