#pragma once
// The kernel's slab caches: slabs come from kernel memory, and every cache links
// itself on one global list so that all of them can be reaped when kernel memory
// runs out (and so that the debugger can show them all). A cache is a static
// object of its kind's unit and lives for the whole run.
#include "platform/slab/slab_blocks.h"
#include "platform/slab/slab_cache.h"

class Kmem_slab : public Slab_cache
{
public:
  Kmem_slab(Mword elem_size, Mword alignment, char const *name,
            Mword min_slab = Slab_blocks::Min_size, Mword max_slab = Slab_blocks::Max_size);
  // Only if the image were torn down (and in host tests): leaves the global list.
  ~Kmem_slab() override;

  // Reaps every cache; with bit 0 of desperate set, each cache again for as long as
  // its last pass freed something. Answers the bytes freed.
  static size_t reap_all(int desperate);

  // The global list, newest cache first.
  static Kmem_slab *first_cache() { return __atomic_load_n(&_caches, __ATOMIC_ACQUIRE); }
  Kmem_slab *next_cache() const { return _next_cache; }

protected:
  void *block_alloc(Mword size) override;
  void block_free(void *block, Mword size) override;

private:
  Kmem_slab *_next_cache;
  static Kmem_slab *_caches;
};

static_assert(sizeof(Kmem_slab) == 44, "the cache and its global-list link");
