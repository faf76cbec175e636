// The mapping database's memory in the kernel: two "fixed size" caches for the
// 12-byte nodes and the 28-byte tables, frame arrays from kernel memory.
#include "objects/mem/mapdb.h"
#include "objects/mem/mapdb_mem.h"
#include "platform/init_calls.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"

namespace {
Static_object<Kmem_slab> mapping_cache;
Static_object<Kmem_slab> treemap_cache;
}

KERNEL_INIT(INIT_PRIO_SLAB_CACHES)
{
  mapping_cache.construct(sizeof(Mapping), 4, "fixed size", 0x400, 0x100000);
  treemap_cache.construct(sizeof(Treemap), 4, "fixed size", 0x400, 0x100000);
}

namespace Mapdb_mem {

void *alloc_mapping() { return mapping_cache->alloc(); }
void free_mapping(void *m) { mapping_cache->free(m); }
void *alloc_treemap() { return treemap_cache->alloc(); }
void free_treemap(void *t) { treemap_cache->free(t); }
void *alloc_frames(size_t bytes) { return Kmem_alloc::allocator()->alloc(bytes); }
void free_frames(size_t bytes, void *frames) { Kmem_alloc::allocator()->free(bytes, frames); }

} // namespace Mapdb_mem
