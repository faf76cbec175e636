#pragma once
// The exception path for user traps that are no system call (page faults,
// undefined instructions, ...); replaced by the exception and page-fault delivery.
struct Trap_state;

namespace User_trap {
extern void (*exception)(Trap_state *ts);
}
