#pragma once
// The register frame a CPU entered the debugger with, for the views that show it.
struct Trap_state;

namespace Telv {
// Null when the CPU is not inside the debugger (or not online).
Trap_state const *entry_frame(unsigned cpu);
}
