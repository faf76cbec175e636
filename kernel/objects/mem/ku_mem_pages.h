#pragma once
// Where kernel-user memory comes from: its records from their own cache, its
// regions from kernel memory (bound in ku_mem_kernel.cc; host tests link their
// own Ku_mem_pages).
#include "objects/mem/ku_mem.h"
#include "platform/types.h"

class Memory_quota;

namespace Ku_mem_pages {
// size bytes (a power of two, 4 KiB to 128 KiB) aligned to 4 KiB, not cleared; or null.
void *alloc(Mword size);
void free(Mword size, void *block);
// The physical address of a kernel address inside such a block; all ones for none.
Mword virt_to_phys(void const *k);
}

namespace Ku_mem_records {
// A cleared record with its 16 bytes charged to quota, or null (nothing charged).
Ku_mem *alloc(Memory_quota *quota);
void free(Memory_quota *quota, Ku_mem *r);
// The record cache, built once (from the start-up, or by a host test).
void init_cache();
}
