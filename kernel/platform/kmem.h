#pragma once
// Kernel virtual memory: the I/O window and the kernel page table.
#include "platform/types.h"

namespace Kmem {

enum : Address {
  Image_base = 0xf0000000, Heap_base = 0xf0400000, Heap_end = 0xf8000000,
  Io_window_base = 0xed000000, Io_window_end = 0xef000000,
};

// Memory types of the attribute byte: 0x20 cached, 0x40 uncached, anything else device.
enum Mem_type : unsigned { Mem_device = 1, Mem_cached = 0x20, Mem_uncached = 0x40 };

// Maps device memory into the I/O window; returns the kernel virtual address of
// phys, or 0 when no space is left or the mapping failed. Before the kernel memory
// allocator exists it maps whole 2 MiB blocks into the boot page tables.
Address mmio_map(Unsigned64 phys, size_t size, bool cached, bool exec, unsigned mem_type,
                 bool global);

} // namespace Kmem
