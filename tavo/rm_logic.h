#pragma once
// The arithmetic of the task's region map that needs no kernel: the window a page
// fault is answered with, the address-space bounds from the kernel info page, and
// the runtime's own window that clients may not change.
#include "qb/types.h"

namespace Itas {

enum : qb_addr_t
{
  // The runtime's image, heap, loader stacks and own stack, and its view of the
  // kernel info page just below.
  Window_start = 0xaffff000, Window_end = 0xb1100000,
  // The kernel's half of the address space is no place for an attach.
  User_max = 0xbfffffff,
};

// The order of the largest naturally aligned block around the fault address that
// lies inside the pages of the region [start, end] (end inclusive): 12 to 30.
unsigned map_order(qb_addr_t fault, qb_addr_t start, qb_addr_t end);

// True when [start, start + size - 1] (clamped at the top of the space) meets the
// runtime's window; size 0 counts as one byte.
bool touches_window(qb_addr_t start, qb_umword_t size);

struct Bounds
{
  qb_addr_t min;
  qb_addr_t max;
};

// From the memory descriptors of the kernel info page (offset and count in the
// page's words at 0x54 and 0x58): the last virtual conventional one, its start with
// the low 10 bits cleared and its end with them set, the end no higher than User_max.
// Without one: 0 to User_max.
Bounds kip_bounds(void const *kip);

} // namespace Itas
