#pragma once
// Memory for objects built once at boot and never freed (interrupt-chip pin arrays,
// the virtual GIC interface). Best fit over a list of free chunks kept in the free
// memory itself, topped up with blocks from the kernel memory allocator; no quota is
// charged and there is no per-object header. Boot runs on one CPU: no lock.
#include "platform/types.h"

class Boot_alloc
{
public:
  // Zero-filled, 8-byte aligned memory, or null when kernel memory is exhausted.
  static void *alloc(size_t size);

  // Objects of classes derived from Boot_alloc live in this memory.
  static void *operator new(size_t size) noexcept { return alloc(size); }
  // Boot-time objects are never freed: deleting one only warns.
  static void operator delete(void *block);

  // The allocator itself, over any source of power-of-two blocks.
  class Pool
  {
  public:
    typedef void *(*Block_source)(size_t size);
    constexpr explicit Pool(Block_source source) : _source(source) {}
    void *alloc(size_t size);

  private:
    struct Chunk
    {
      Chunk *next;
      Mword size;
    };
    static_assert(sizeof(Chunk) == 8, "a chunk header fits the smallest remainder");

    Chunk *_free = nullptr;
    Block_source _source;
  };
};
