#pragma once
// What the rest of the kernel sees of the kernel debugger. Until the debugger is
// built in, the hooks stay null and every log-event site stays off.
#include "platform/types.h"

struct Trap_state;

namespace Telv {

// Called as handler(trap state, CPU) for kernel faults and the debugger entry stubs;
// answers 0 when the trap was dealt with. Null while no debugger is present.
typedef int (*Trap_handler)(Trap_state *ts, unsigned cpu);
extern Trap_handler volatile nested_trap_handler;

inline bool present() { return nested_trap_handler != nullptr; }

// Microseconds of the generic timer's physical count.
Unsigned64 clock_us();

} // namespace Telv
