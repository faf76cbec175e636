#pragma once
// What the per-CPU areas are made of: the boot CPU's copy is the image's per-CPU
// section; every further CPU's copy is a block of kernel memory. The kernel binds
// these to the linker script and the kernel memory allocator
// (per_cpu_binding_arm.cc); host tests bind them to a buffer of their own.
#include "platform/types.h"

namespace Per_cpu_binding {
Address section_start();
Mword section_size();
// A block of at least size bytes for one CPU's copy (kept for good), or null when
// kernel memory is exhausted. The kernel memory allocator must exist.
void *alloc_area(Mword size);
}
