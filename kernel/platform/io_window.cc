#include "platform/io_window.h"

namespace {
enum : uint64_t
{
  Valid_block = 0x1, Attr_uncached = 0x04, Attr_cached = 0x08, Ap_bit6 = 0x40,
  Read_only = 0x80, Inner_shareable = 0x300, Access_flag = 0x400, Not_global = 0x800,
  Execute_never = uint64_t(0x400000) << 32,
  Addr_mask = 0x000000ffffe00000ull,
};
}

uint64_t Io_window::block_attrs(bool cached, bool exec, unsigned mem_type, bool global)
{
  uint64_t a = Valid_block | Ap_bit6 | Access_flag;
  if (mem_type == 0x40)
    a |= Attr_uncached | Inner_shareable;
  else if (mem_type == 0x20 || cached)
    a |= Attr_cached | Inner_shareable;
  if (!exec)
    a |= Execute_never;
  // Early blocks are always not-global; the flag only matters for later 4 KiB pages.
  (void)global;
  a |= Not_global;
  return a;
}

bool Io_window::matches(Address va, Unsigned64 phys, Mword blocks, uint64_t attrs)
{
  for (Mword i = 0; i < blocks; ++i, va += Granule, phys += Granule)
    {
      uint64_t e = entry(va);
      if (!(e & Valid_block) || (e & Addr_mask) != phys || (e & ~Addr_mask) != attrs)
        return false;
    }
  return true;
}

bool Io_window::is_free(Address va, Mword blocks)
{
  for (Mword i = 0; i < blocks; ++i, va += Granule)
    if (entry(va) & Valid_block)
      return false;
  return true;
}

Address Io_window::find_free(Address from, Address to, Mword blocks)
{
  for (Address va = from; va < to && to - va >= blocks * Granule; va += Granule)
    if (is_free(va, blocks))
      return va;
  return 0;
}

Address Io_window::map(Unsigned64 phys, size_t size, uint64_t attrs)
{
  Unsigned64 first = phys & ~Unsigned64(Granule - 1);
  Unsigned64 last = (phys + (size ? size : 1) + Granule - 1) & ~Unsigned64(Granule - 1);
  Mword blocks = Mword((last - first) / Granule);
  if (first >> 40 || blocks == 0 || blocks > (_end - _base) / Granule)
    return 0;
  Mword offset = Mword(phys - first);

  for (Address va = _base; va + blocks * Granule <= _end && va >= _base; va += Granule)
    if (matches(va, first, blocks, attrs))
      return va + offset;

  Address cursor = (_cursor + Granule - 1) & ~(Granule - 1);
  Address va = find_free(cursor, _end, blocks);
  if (!va)
    va = find_free(_base, cursor, blocks);
  if (!va)
    return 0;

  for (Mword i = 0; i < blocks; ++i)
    {
      entry(va + i * Granule) = (first + Unsigned64(i) * Granule) | attrs;
      if (flush_entry)
        flush_entry(va + i * Granule);
    }
  _cursor = va + blocks * Granule;
  return va + offset;
}
