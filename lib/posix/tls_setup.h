#pragma once
// Start-up memory and the first thread's thread-local storage.
#include <stddef.h>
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

// The control block of cb_size bytes aligned to cb_align, the TLS block behind it
// filled from the program's PT_TLS template, and the thread register: answers the
// control block. fallback: a block to use when no start-up memory can be had.
void *setup_tls(size_t cb_size, size_t cb_align, void *fallback);

} // namespace Tavo
