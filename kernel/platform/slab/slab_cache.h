#pragma once
// An allocator of equal-sized elements carved out of power-of-two slabs. Each slab
// is aligned to its size and carries its bookkeeping in its last 16 bytes, so the
// slab that owns an element is found from the element's address alone. Slabs sit on
// one of three lists (full, partial, empty); at most two empty slabs stay cached,
// the rest go back to the block allocator at once or when the cache is reaped.
//
// Where the slabs come from is left to the subclass (block_alloc / block_free):
// the kernel's caches take them from kernel memory, see kmem_slab.h.
#include "platform/byte_spin_lock.h"
#include "platform/types.h"

class Slab_cache
{
public:
  // Elements are size bytes rounded up to the alignment; slabs start at min_slab
  // bytes and double (up to max_slab) while they would hold 7 elements or fewer.
  Slab_cache(Mword elem_size, Mword alignment, char const *name, Mword min_slab,
             Mword max_slab);
  virtual ~Slab_cache() = default;

  Slab_cache(Slab_cache const &) = delete;
  Slab_cache &operator=(Slab_cache const &) = delete;

  // An element, or null when no slab can be had.
  void *alloc();
  void free(void *elem);
  // Gives every cached empty slab back; answers the bytes returned.
  size_t reap();
  // One line (two with elements in use) on the cache's geometry and use.
  void debug_dump() const;

  Mword slab_size() const { return _slab_size; }
  Mword elem_size() const { return _elem_size; }
  Mword elems_per_slab() const { return _elems_per_slab; }
  Mword num_empty() const { return _num_empty; }
  char const *name() const { return _name; }

  // Slabs on each list, for the debugger's views and the tests.
  Mword count_full() const;
  Mword count_partial() const;
  Mword count_empty() const;

protected:
  // A block of size bytes aligned to its size, or null.
  virtual void *block_alloc(Mword size) = 0;
  virtual void block_free(void *block, Mword size) = 0;

private:
  class Slab;
  struct Free_elem { Free_elem *next; };

  enum : Mword { Header_size = 16, Grow_while_at_most = 7 };

  Slab *slab_of(void *elem) const;
  Slab *build_slab(void *block) const;
  void *block_of(Slab *s) const;
  Slab *take_usable_slab();           // under the lock
  static void push(Slab **head, Slab *s);
  static void unlink(Slab *s);
  static Mword count(Slab const *head);

  // The layout below is the cache's as the debugger sees it: keep the order.
  Slab *_full = nullptr;
  Slab *_partial = nullptr;
  Slab *_empty = nullptr;
  Mword _slab_size;
  Mword _elem_size;
  Mword _elems_per_slab;
  Mword _num_empty = 0;
  Byte_spin_lock _lock;
  char const *_name;
};

static_assert(sizeof(Slab_cache) == 40, "interface pointer, three list heads, five words, name");
