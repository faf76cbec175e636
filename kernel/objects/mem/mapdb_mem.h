#pragma once
// Where the mapping database's memory comes from: nodes and tables from their slab
// caches, frame arrays from kernel memory. The kernel binds this in mapdb_mem.cc;
// host tests link a fake that counts what is live and can run dry.
#include <stddef.h>

namespace Mapdb_mem {

// Null when the cache can get no slab.
void *alloc_mapping();
void free_mapping(void *m);
void *alloc_treemap();
void free_treemap(void *t);
// bytes is a multiple of 1 KiB; not cleared; null when memory is exhausted.
void *alloc_frames(size_t bytes);
void free_frames(size_t bytes, void *frames);

} // namespace Mapdb_mem
