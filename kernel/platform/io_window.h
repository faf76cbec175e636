#pragma once
// The I/O window of the kernel address space, where device registers are mapped.
// Before the kernel memory allocator exists it maps whole 2 MiB blocks into the
// boot level-2 tables (no table can be allocated yet); afterwards 4 KiB pages
// through the kernel page table. Both forms share the window's cursor, reuse an
// existing mapping of exactly the same range and attributes, and otherwise take
// the first free run from the cursor on, wrapping to the window's start.
#include "platform/types.h"

class Kernel_page_table;

class Io_window
{
public:
  enum : Mword { Granule = Superpage_size, Page_granule = Page_size };

  // l2 covers the whole 4 GiB: 2048 entries of 2 MiB each.
  Io_window(uint64_t *l2, Address base, Address end) : _l2(l2), _base(base), _end(end), _cursor(base) {}

  // Entry bits of an early block: device, normal uncached or cached memory.
  static uint64_t block_attrs(bool cached, bool exec, unsigned mem_type, bool global);
  // Attribute word of the 4 KiB form (see Kmem::Page_attr): read-write, executable
  // when asked, the memory type, global when asked.
  static Mword page_attrs(bool cached, bool exec, unsigned mem_type, bool global);

  // The virtual address of phys, mapping it when no matching mapping exists; 0 when
  // the window is full.
  Address map(Unsigned64 phys, size_t size, uint64_t attrs);
  // The same with 4 KiB pages of the attribute word attrs through pt; 0 also when
  // a page table cannot be had (nothing stays mapped then).
  Address map_pages(Kernel_page_table *pt, Unsigned64 phys, size_t size, Mword attrs);

  // Called for every newly written entry (TLB maintenance on the board).
  void (*flush_entry)(Address va) = nullptr;

private:
  struct Slot
  {
    bool valid;
    Unsigned64 phys;     // of the slot's address
    uint64_t attrs;
  };

  // A Space gives: granule, attrs (wanted, compared with Slot::attrs), slot(va) and
  // write(va, phys, n), which maps n granules or nothing.
  template<typename Space> Address place(Space &s, Unsigned64 phys, size_t size);
  template<typename Space> bool matches(Space &s, Address va, Unsigned64 phys, Mword n);
  template<typename Space> Address find_free(Space &s, Address from, Address to, Mword n);

  struct Block_space;
  struct Page_space;

  uint64_t *_l2;
  Address _base, _end, _cursor;
};

template<typename Space>
bool Io_window::matches(Space &s, Address va, Unsigned64 phys, Mword n)
{
  for (Mword i = 0; i < n; ++i, va += s.granule, phys += s.granule)
    {
      Slot e = s.slot(va);
      if (!e.valid || e.phys != phys || e.attrs != s.attrs)
        return false;
    }
  return true;
}

template<typename Space>
Address Io_window::find_free(Space &s, Address from, Address to, Mword n)
{
  Address run = from;
  Mword have = 0;
  for (Address va = from; va < to && to - va >= s.granule; va += s.granule)
    {
      if (s.slot(va).valid)
        {
          run = va + s.granule;
          have = 0;
        }
      else if (++have == n)
        return run;
    }
  return 0;
}

template<typename Space>
Address Io_window::place(Space &s, Unsigned64 phys, size_t size)
{
  Mword g = s.granule;
  Unsigned64 first = phys & ~Unsigned64(g - 1);
  Unsigned64 last = (phys + (size ? size : 1) + g - 1) & ~Unsigned64(g - 1);
  Mword n = Mword((last - first) / g);
  if (first >> 40 || n == 0 || n > (_end - _base) / g)
    return 0;
  Mword offset = Mword(phys - first);

  for (Address va = _base; va + n * g <= _end && va >= _base; va += g)
    if (matches(s, va, first, n))
      return va + offset;

  Address cursor = (_cursor + g - 1) & ~(g - 1);
  Address va = find_free(s, cursor, _end, n);
  if (!va)
    va = find_free(s, _base, cursor, n);
  if (!va || !s.write(va, first, n))
    return 0;
  _cursor = va + n * g;
  return va + offset;
}
