#pragma once
// Start-up memory and the first thread's thread-local storage.
#include <stddef.h>
#include <stdint.h>
#include "qb/types.h"

namespace Tavo {

// size bytes of new zero-filled memory before any allocator of the program exists
// (a dataspace in the next free capability slot of the environment, attached
// anywhere): its address, or 0.
qb_addr_t alloc_startup_memory(size_t size);

// What later threads copy: the TLS block's offset from the thread pointer and size,
// its alignment, and the template.
struct Tls_info
{
  size_t offset, size, align;
  qb_addr_t image;
  size_t image_size;
};
Tls_info const &tls();

// Where the pieces of the first thread's block go: the block's size for a TLS
// segment of tls_memsz bytes aligned to tls_align, and for a block at block the
// control block, which the TLS block follows at cb_size bytes.
struct Tls_layout
{
  size_t block_size;
  size_t cb_size;      // grown to the TLS alignment
  size_t align;        // at least 16
  uintptr_t tcb;
};

inline Tls_layout tls_layout(uintptr_t block, size_t cb_size, size_t cb_align, size_t tls_align, size_t tls_memsz)
{
  enum : size_t { Reserve = 164 };      // the C library's static-TLS surplus
  auto up = [](uintptr_t v, uintptr_t a) { return a ? (v + a - 1) & ~(a - 1) : v; };
  Tls_layout l;
  size_t const align = cb_align > tls_align ? cb_align : tls_align;
  l.cb_size = up(cb_size, tls_align);
  l.block_size = Reserve + l.cb_size + align + tls_memsz;
  l.align = align < 16 ? 16 : align;
  l.tcb = up(block, l.align);
  return l;
}

// The control block of cb_size bytes aligned to cb_align, the TLS block behind it
// filled from the program's PT_TLS template, and the thread register: answers the
// control block, or null when the program headers hold no PT_TLS. fallback: a block
// to use when no start-up memory can be had.
void *setup_tls(size_t cb_size, size_t cb_align, void *fallback);

} // namespace Tavo
