#include "platform/kmem/boot_alloc.h"
#include "platform/console/kout.h"
#include "platform/kassert.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/libc/kstring.h"

namespace {

enum : Mword { Min_block = 1024, Align = 8 };

void *kmem_block(size_t size)
{
  Kmem_alloc *_alloc = Kmem_alloc::allocator_or_null();
  kassert(_alloc);
  return _alloc->alloc(size);
}

Boot_alloc::Pool boot_pool(kmem_block);

} // namespace

void *Boot_alloc::Pool::alloc(size_t size)
{
  // Every object gets bytes of its own, even an empty one.
  if (size == 0)
    size = 1;
  if (size > 0x80000000u)
    return nullptr;

  Chunk **best = nullptr;
  for (Chunk **c = &_free; *c; c = &(*c)->next)
    if ((*c)->size >= size && (!best || (*c)->size < (*best)->size))
      best = c;

  if (!best)
    {
      Mword block = Min_block;
      while (block < size)
        block <<= 1;
      Chunk *fresh = static_cast<Chunk *>(_source(block));
      if (!fresh)
        return nullptr;
      fresh->size = block;
      fresh->next = _free;
      _free = fresh;
      best = &_free;
    }

  Chunk *chunk = *best;
  Address start = reinterpret_cast<Address>(chunk);
  Address rest = (start + size + Align - 1) & ~Address(Align - 1);
  Mword remaining = start + chunk->size - rest;
  if (remaining > Align)
    {
      Chunk *r = reinterpret_cast<Chunk *>(rest);
      r->next = chunk->next;
      r->size = remaining;
      *best = r;
    }
  else
    *best = chunk->next;

  memset(chunk, 0, size);
  return chunk;
}

void *Boot_alloc::alloc(size_t size) { return boot_pool.alloc(size); }

void Boot_alloc::operator delete(void *block)
{
  kprintf("\n\033[31mKERNEL\033[m: Warning: Boot_alloc: trying to delete boot-time allocated object @ %p\n",
          block);
}
