// The kernel's slab caches take their slabs from the kernel memory allocator and
// give memory back to it when it runs dry.
#include "platform/init_calls.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/slab/kmem_slab.h"

namespace Slab_blocks {
void *alloc(Mword size) { return Kmem_alloc::allocator()->alloc(size); }
void free(Mword size, void *block) { Kmem_alloc::allocator()->free(size, block); }
}

namespace {
Kmem_reaper slab_reaper = { nullptr, Kmem_slab::reap_all };
}

KERNEL_INIT(INIT_PRIO_SLAB_REAPER) { Kmem_alloc::add_reaper(&slab_reaper); }
