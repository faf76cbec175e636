#include "objects/mem/mem_op.h"

namespace Mem_op {

namespace {

void maintain(Mword op, Unsigned64 phys, Mword size, Cache_ops &cache)
{
  switch (op)
    {
    case Clean:
      cache.clean(phys, size);
      cache.inv_icache();
      break;
    case Coherent:
      cache.clean(phys, size);
      cache.inv_icache();
      cache.inv_icache();
      break;
    case Clean_inv:
    case Clean_inv_2:
    case Clean_inv_4:
      cache.clean_inv(phys, size);
      break;
    default:
      break;   // unknown operations walk the range and do nothing
    }
}

} // namespace

void user_cache_op(Mword op, Address start, Address end, Space_view &space, Cache_ops &cache)
{
  if (start > end)
    return;
  if (op == Flush_all)
    {
      cache.flush_all();
      return;
    }
  for (Address addr = start; addr < end;)
    {
      Unsigned64 phys = 0;
      unsigned order = 12;
      bool mapped = space.lookup(addr, &phys, &order);
      Unsigned64 size = Unsigned64(1) << order;
      Unsigned64 offset = addr & (size - 1);
      Unsigned64 piece = size - offset;
      if (piece > end - addr)
        piece = end - addr;
      if (mapped)
        maintain(op, phys + offset, Mword(piece), cache);
      addr += Address(piece);   // piece <= end - addr: never wraps
    }
}

} // namespace Mem_op
