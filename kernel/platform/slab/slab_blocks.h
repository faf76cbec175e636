#pragma once
// Where the kernel's slab caches get their slabs: power-of-two blocks of 1 KiB to
// 1 MiB, each aligned to its size. The kernel binds this to its memory allocator
// (kmem_slab_binding.cc); host tests bind it to a fake.
#include "platform/types.h"

namespace Slab_blocks {
enum : Mword { Min_size = 1024, Max_size = 0x100000 };

void *alloc(Mword size);              // null when memory is exhausted
void free(Mword size, void *block);   // size as allocated
}
