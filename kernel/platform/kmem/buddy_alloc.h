#pragma once
// Binary buddy allocator of power-of-two blocks from 1 KiB to 1 MiB, each aligned to
// its size. Free blocks carry their own list node; a bitmap with one bit per 1 KiB
// marks the first 1 KiB of every free block, so that free finds and checks its buddy
// in constant time. Allocation and free take O(number of orders) steps.
// Not locked: Kmem_alloc serialises the calls.
#include "platform/types.h"

class Buddy_alloc
{
public:
  enum : Mword
  {
    Min_shift = 10,
    Min_size = 1u << Min_shift,       // order 0
    Num_orders = 11,
    Max_order = Num_orders - 1,
    Max_size = Min_size << Max_order, // order 10, 1 MiB
  };

  // Bytes of a free map for [base, end), in whole 32-bit words.
  static Mword map_bytes(Address base, Address end);

  // The smallest order whose block holds size bytes; -1 above Max_size.
  static int order_of(size_t size);

  // Manages [base, end); base must be 1 MiB aligned. map holds map_bytes(base, end)
  // zeroed bytes. Nothing is free until free_range or free hands memory over.
  void init(Address base, Address end, Mword *map);

  // A block of the smallest order that holds size bytes, aligned to its size; null
  // when none is free or size is above Max_size.
  void *alloc(size_t size);

  // Gives a block back, merging it with its free buddies. size must be the one used
  // to allocate it.
  void free(void *block, size_t size);

  // Hands [start, end) over, in the largest aligned blocks that fit; start must be
  // 1 KiB aligned. Returns the bytes handed over.
  Mword free_range(Address start, Address end);

  Address base() const { return _base; }
  Address end() const { return _end; }
  Mword free_bytes() const { return _free_bytes; }
  // Free blocks of an order (walks the list: for dumps and checks).
  Mword blocks(Mword order) const;

  // The lists, as "Buddy_alloc [1024,11]", one line per order and the sum.
  void dump() const;

private:
  struct Free_block
  {
    Free_block *next;
    Free_block **pprev;   // the previous node's next field or the list head
    Mword order;
  };
  static_assert(sizeof(Free_block) == 12, "the free-block node is three words");

  // One bit per 1 KiB from the base; set for the first 1 KiB of each free block.
  struct Free_map
  {
    Mword *words;
    bool operator[](Mword i) const { return words[i >> 5] & (1u << (i & 31)); }
    void set(Mword i) { words[i >> 5] |= 1u << (i & 31); }
    void clear(Mword i) { words[i >> 5] &= ~(1u << (i & 31)); }
  };

  Free_block *block_at(Mword offset) const
  { return reinterpret_cast<Free_block *>(_base + offset); }
  Mword offset_of(void const *p) const { return reinterpret_cast<Address>(p) - _base; }

  void push(Mword offset, Mword order);
  void unlink(Free_block *b);
  void release(Mword offset, Mword order);
  bool inside_free_block(Mword offset, Mword order) const;

  Free_block *_heads[Num_orders] = {};
  Address _base = 0;
  Address _end = 0;
  Free_map _free_map = { nullptr };
  Mword _free_bytes = 0;
};
