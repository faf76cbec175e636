#pragma once
// Where task page tables come from and how the kernel reaches them: level-1 tables
// (32 bytes) from their slab cache, level-2 and level-3 tables (4 KiB) from kernel
// memory, descriptors holding physical addresses. The kernel binds this to its
// allocators and region table (mem_space_kernel.cc); host tests link a fake memory.
#include "platform/types.h"

namespace Ptab_mem {

enum : Mword { Dir_size = 32, Table_size = 4096 };

// Asserts that kernel memory exists.
void assert_kmem();
// A 4 KiB block aligned to 4 KiB, not cleared; null when memory is exhausted.
void *alloc_table();
void free_table(void *t);

// A level-1 table (32 bytes, 32-byte aligned), not cleared; null when none.
void *alloc_dir();
void free_dir(void *d);
// What a level-1 table is charged: the cache's object size.
Mword dir_charge();

// Translations of table memory; all ones when nothing covers the address.
Address phys_to_virt(Mword phys);
Mword virt_to_phys(void const *virt);

} // namespace Ptab_mem
