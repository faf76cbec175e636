#include "platform/slab/kmem_slab.h"
#include "platform/panic.h"

Kmem_slab *Kmem_slab::_caches;

namespace {
// Kernel assertions with the texts of the block allocator's bounds.
inline void check(bool ok, char const *text, unsigned line)
{
  if (__builtin_expect(!ok, 0))
    assert_fail(text, __FILE__, line, __builtin_return_address(0));
}
}

Kmem_slab::Kmem_slab(Mword elem_size, Mword alignment, char const *name, Mword min_slab,
                     Mword max_slab)
: Slab_cache(elem_size, alignment, name, min_slab, max_slab)
{
  // Caches may be built on several CPUs at once; the list is only ever pushed.
  Kmem_slab *head = __atomic_load_n(&_caches, __ATOMIC_RELAXED);
  do
    _next_cache = head;
  while (!__atomic_compare_exchange_n(&_caches, &head, this, true, __ATOMIC_RELEASE,
                                      __ATOMIC_RELAXED));
}

Kmem_slab::~Kmem_slab()
{
  for (Kmem_slab **p = &_caches; *p; p = &(*p)->_next_cache)
    if (*p == this)
      {
        *p = _next_cache;
        break;
      }
}

void *Kmem_slab::block_alloc(Mword size)
{
  check(size >= Slab_blocks::Min_size, "size >= Buddy_alloc::Min_size", __LINE__);
  check(size <= Slab_blocks::Max_size, "size <= Buddy_alloc::Max_size", __LINE__);
  check(!(size & (size - 1)), "!(size & (size - 1))", __LINE__);
  return Slab_blocks::alloc(size);
}

void Kmem_slab::block_free(void *block, Mword size)
{
  Slab_blocks::free(size, block);
}

size_t Kmem_slab::reap_all(int desperate)
{
  size_t total = 0;
  for (Kmem_slab *c = first_cache(); c; c = c->_next_cache)
    {
      size_t got;
      do
        {
          got = c->reap();
          total += got;
        }
      while ((desperate & 1) && got);
    }
  return total;
}
