#pragma once
// Handing a trap to the kernel debugger.
#include "platform/types.h"

struct Trap_state;

namespace Nested_trap {

enum : unsigned { Max_cpus = 16 };

unsigned current_cpu();
// Calls the debugger's trap handler with (trap state, CPU); returns its answer
// (0 = dealt with). Without a debugger it shows the state and panics.
int enter(Trap_state *ts);
// The debugger entry with a reason text, when a debugger is present.
void enter_text(char const *reason);
// Asynchronous aborts taken by this CPU (read by the debugger).
Mword serror_count(unsigned cpu);
// Nesting depth of trap handling on the current CPU.
unsigned depth();

}
