#pragma once
// Kernel virtual memory: the windows of the kernel address space, the table of
// physical/virtual regions, the kernel page table and the I/O window.
#include "platform/types.h"

namespace Kmem {

enum : Address {
  Image_base = 0xf0000000, Heap_base = 0xf0400000, Heap_end = 0xf8000000,
  Io_window_base = 0xed000000, Io_window_end = 0xef000000,
  // Everything from here up belongs to the kernel's own windows (debugger, I/O,
  // image, heap): RAM there is never identity-mapped, so kernel memory never comes
  // from it.
  Kernel_windows_base = 0xe0000000,
};

// Memory types of the attribute byte: 0x20 cached, 0x40 uncached, anything else device.
enum Mem_type : unsigned { Mem_device = 1, Mem_cached = 0x20, Mem_uncached = 0x40 };

// Attribute word of map_kernel: rights in bits 0-7, memory type in bits 8-15,
// bit 16 global.
enum Page_attr : Mword
{
  Right_x = 0x1, Right_w = 0x2, Right_r = 0x4,
  Type_shift = 8, Type_mask = 0xff00,
  Global = 0x10000,
};

constexpr Mword page_attrs(Mword rights, unsigned mem_type, bool global)
{ return rights | ((mem_type << Type_shift) & Type_mask) | (global ? Mword(Global) : 0u); }

// Answer of phys_to_virt and virt_to_phys when no region covers the address.
enum : Address { No_virt = ~Address(0) };
enum : Unsigned64 { No_phys = ~Unsigned64(0) };

// The region table: which physical memory the kernel reaches at which virtual
// address (the image and every chunk of the heap). Written only during boot.
// add_region answers 1 on success, 0 for size 0, a full table, or an overlap with
// an existing region in physical or virtual space.
int add_region(Unsigned64 phys, Address virt, Mword size);
Address phys_to_virt(Unsigned64 phys);
Unsigned64 virt_to_phys(Address virt);

// Maps [phys, phys + size) at virt into the kernel page table with 1 GiB blocks
// (level 0), 2 MiB blocks (level 1) or 4 KiB pages (level 2). Missing tables come
// from the kernel memory allocator, so before it exists only existing tables are
// filled. Answers non-zero on success.
int map_kernel(Unsigned64 phys, Address virt, Mword size, Mword attrs, unsigned level);

// Maps a new 4 KiB page, charged to the root quota, at the kernel address virt.
// Answers non-zero on success.
int map_new_page(Address virt);

// Maps device memory into the I/O window; returns the kernel virtual address of
// phys, or 0 when no space is left or the mapping failed. Before the kernel memory
// allocator exists it maps whole 2 MiB blocks into the boot page tables, afterwards
// 4 KiB pages.
Address mmio_map(Unsigned64 phys, size_t size, bool cached, bool exec, unsigned mem_type,
                 bool global);

} // namespace Kmem
