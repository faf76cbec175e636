#pragma once
// Per-CPU state of the nested trap handler: how deep trap handling is nested on the
// CPU, and the top of the stack the handler switches to for the debugger.
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

namespace Thread_cpu_state {

enum : Mword { Debug_stack_size = 4096 };

// Zero on every CPU until traps nest.
Mword &nesting(Cpu_number cpu);
// The block's end, or 0 when the CPU got no block: the trap handler must then stay
// on the stack it has instead of switching to a missing one.
Address debug_stack_top(Cpu_number cpu);

// Early start-up on the boot CPU: registers the per-CPU constructors and gives the
// boot CPU its debug stack. Every further CPU gets its stack when it starts.
void init_boot_cpu();

// A Debug_stack_size block for a debug stack, or null. Defined by the kernel's
// binding (kernel memory); host tests define their own.
void *debug_stack_block();

}
