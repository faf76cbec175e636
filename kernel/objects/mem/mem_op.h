#pragma once
// System call 1: cache maintenance over a range of the caller's own address space.
// The walk goes mapping by mapping through the caller's page table and maintains only
// what is mapped when it gets there.
#include "platform/types.h"

namespace Mem_op {

enum Op : Mword { Clean = 0, Clean_inv = 1, Clean_inv_2 = 2, Coherent = 3, Clean_inv_4 = 4,
                  Flush_all = 5 };

// What the walk needs of the caller's page table: whether va is mapped, the
// mapping's physical base and its order, or (unmapped) the order of the hole.
struct Space_view
{
  virtual bool lookup(Address va, Unsigned64 *phys, unsigned *order) = 0;
protected:
  ~Space_view() = default;
};

// The maintenance instructions, over physical ranges.
struct Cache_ops
{
  virtual void clean(Unsigned64 phys, Mword size) = 0;       // by line, then a DSB
  virtual void clean_inv(Unsigned64 phys, Mword size) = 0;   // by line (with I-cache)
  virtual void inv_icache() = 0;                             // the whole instruction cache
  virtual void flush_all() = 0;                              // the whole data cache
protected:
  ~Cache_ops() = default;
};

void user_cache_op(Mword op, Address start, Address end, Space_view &space, Cache_ops &cache);

} // namespace Mem_op
