// The boot CPU's per-CPU area is the image's .per_cpu_data section (see kernel.ld);
// the others come from the kernel memory allocator.
#include "platform/kmem/kmem_alloc.h"
#include "platform/per_cpu/per_cpu_binding.h"

extern "C" char _per_cpu_data_start[], _per_cpu_data_end[];

namespace Per_cpu_binding {

Address section_start() { return reinterpret_cast<Address>(_per_cpu_data_start); }
Mword section_size() { return Mword(_per_cpu_data_end - _per_cpu_data_start); }

void *alloc_area(Mword size)
{
  // The allocator serves nothing below 8 bytes; an empty section still needs an area
  // to count as set up.
  enum : Mword { Min_request = 8 };
  return Kmem_alloc::allocator()->alloc(size < Min_request ? Min_request : size);
}

} // namespace Per_cpu_binding
