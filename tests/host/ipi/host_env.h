#pragma once
// What the IPI tests fake around the kernel: the running CPU, and the hit handlers
// the IPI objects are built with (they record which one the interrupt entry called).
#include <vector>
#include "platform/per_cpu/cpu_number.h"
#include "debugger/tb_entry.h"
#include "platform/types.h"

class Irq_base;

namespace Ipi_host {
extern Cpu_number running_cpu;
struct Hit { char const *handler; Irq_base *irq; Mword arg; };
extern std::vector<Hit> hits;
// Blocks handed out as debug stacks; null entries make the allocation fail.
extern std::vector<void *> stack_blocks;
// The trace buffer: one entry, the last one written.
extern Tb_entry entry;
void reset();
}
