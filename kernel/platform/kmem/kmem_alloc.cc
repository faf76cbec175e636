#include <new>
#include "platform/kmem/kmem_alloc.h"
#include "platform/console/kout.h"
#include "platform/kassert.h"
#include "platform/kip/kip.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/libc/kstring.h"

namespace {

enum : Unsigned64 { Granule = Superpage_size, Auto_cap = 0x3c00000, Min_count = 0x40000 };

alignas(Kmem_alloc) unsigned char storage[sizeof(Kmem_alloc)];
Kmem_alloc *global_alloc;
// Boot only, and too big for the boot stack's comfort.
Region_range_map free_ranges;

Unsigned64 round_down(Unsigned64 a, Unsigned64 g) { return a & ~(g - 1); }
Unsigned64 round_up(Unsigned64 a, Unsigned64 g) { return (a + g - 1) & ~(g - 1); }

bool removed_from_kernel_memory(Mword type)
{
  switch (type)
    {
    case Qb::Mem_desc::Reserved: case Qb::Mem_desc::Dedicated: case Qb::Mem_desc::Shared:
    case Qb::Mem_desc::Bootloader: case Qb::Mem_desc::Arch:
      return true;
    default:
      return false;
    }
}

} // namespace

bool Kmem_alloc::_constructed;
Kmem_reaper *Kmem_alloc::_reapers;

Kmem_alloc *Kmem_alloc::construct(Setup const &s)
{
  kassert(!_constructed);
  _constructed = true;
  global_alloc = new (storage) Kmem_alloc(s);
  return global_alloc;
}

Kmem_alloc *Kmem_alloc::allocator()
{
  Kmem_alloc *_alloc = global_alloc;
  kassert(_alloc);
  return _alloc;
}

Kmem_alloc *Kmem_alloc::allocator_or_null() { return global_alloc; }

#ifndef __arm__
void Kmem_alloc::reset_for_test()
{
  _constructed = false;
  global_alloc = nullptr;
  _reapers = nullptr;
}
#endif

void Kmem_alloc::add_reaper(Kmem_reaper *r)
{
  // Appended, so that reapers run in the order they were registered.
  Kmem_reaper **p = &_reapers;
  while (*p)
    p = &(*p)->next;
  r->next = nullptr;
  __atomic_store_n(p, r, __ATOMIC_RELEASE);
}

Unsigned64 Kmem_alloc::create_free_map(Qb::Kip *kip, Region_range_map &map)
{
  Mem_desc *md = kip->mem_descs;

  // RAM first, so that every removal below cuts it whichever slot comes first.
  for (unsigned i = 0; i < Qb::Kip::Num_mem_descs; ++i)
    {
      if (md[i].type() == Mem_desc::Undefined)
        continue;
      if (md[i].degenerate())
        {
          md[i].set_type(Mem_desc::Undefined);
          continue;
        }
      if (md[i].is_virtual() || md[i].type() != Mem_desc::Conventional)
        continue;
      Unsigned64 start = round_up(md[i].start(), Granule);
      Unsigned64 end = round_down(Unsigned64(md[i].end()) + 1, Granule);
      if (start < end && !map.add(start, end - 1))
        panic("Kmem_alloc::create_free_map(): memory map too small");
    }
  Unsigned64 count = map.total();

  for (unsigned i = 0; i < Qb::Kip::Num_mem_descs; ++i)
    {
      if (md[i].is_virtual() || !removed_from_kernel_memory(md[i].type()))
        continue;
      Unsigned64 start = round_down(md[i].start(), Granule);
      Unsigned64 end = round_up(Unsigned64(md[i].end()) + 1, Granule);
      if (!map.remove(start, end - 1))
        panic("Kmem_alloc::create_free_map(): memory map too small");
    }

  // RAM in the kernel's own windows is not identity-mapped at boot; keep the
  // kernel's memory out of it.
  if (!map.remove(Kmem::Kernel_windows_base, 0xffffffffull))
    panic("Kmem_alloc::create_free_map(): memory map too small");
  return count;
}

Mword Kmem_alloc::kernel_memory_size(Unsigned64 count, Mword option_kib, Mword window)
{
  if (count < Min_count)
    panic("Kmem_alloc: No kernel memory available (%ld)\n", long(count));

  Unsigned64 size;
  if (option_kib)
    size = Unsigned64(option_kib) * 1024;
  else
    {
      size = count / 100 * 8;
      if (size > Auto_cap)
        size = Auto_cap;
    }
  size = round_up(size, Granule);

  if (size > count)
    panic("Kmem_alloc: kernel memory option of %lu KiB is above the available RAM (%llu KiB)",
          static_cast<unsigned long>(option_kib), static_cast<unsigned long long>(count >> 10));
  if (size > window)
    panic("Kmem_alloc: %llu KiB of kernel memory do not fit the heap window (%lu KiB)",
          static_cast<unsigned long long>(size >> 10), static_cast<unsigned long>(window >> 10));

  kprintf("Reserved %lu MiB as kernel memory.\n", static_cast<unsigned long>(size >> 20));
  return Mword(size);
}

Kmem_alloc::Kmem_alloc(Setup const &s)
: _kip(s.kip), _ptab(s.ptab), _heap_base(s.heap_base), _heap_cursor(s.heap_base),
  _heap_end(s.heap_end), _boot_phys(s.kip)
{
  kassert(_ptab);   // built with the image region, before stage 2
  // The boot loader is not obliged to describe the kernel image; without this the
  // root pager could hand the kernel's own pages out.
  if (s.image_end >= s.image_start)
    Kip::add_mem_desc(_kip, Mem_desc::make(Mword(s.image_start), Mword(s.image_end),
                                           Mem_desc::Reserved));

  free_ranges.clear();
  Unsigned64 count = create_free_map(_kip, free_ranges);
  Mword size = kernel_memory_size(count, s.kmemsize_kib, _heap_end - _heap_base);
  reserve(free_ranges, size);
  init_buddy();
}

bool Kmem_alloc::map_heap(Unsigned64 phys, Mword size, Address *virt)
{
  kassert(Super_pg::aligned(phys));
  kassert(Super_pg::aligned(size));
  if (Unsigned64(_heap_cursor) + size > _heap_end)
    return false;
  if (!Kmem::add_region(phys, _heap_cursor, size))
    return false;
  for (Mword off = 0; off < size; off += Superpage_size)
    _ptab->map_heap_block(_heap_cursor + off, phys + off);
  *virt = _heap_cursor;
  _heap_cursor += size;
  return true;
}

void Kmem_alloc::reserve(Region_range_map const &free, Mword size)
{
  Unsigned64 missing = size;
  for (unsigned i = free.count(); i-- > 0 && missing;)
    {
      Region_range_map::Range const &r = free[i];
      Unsigned64 take = r.size() < missing ? r.size() : missing;
      Unsigned64 start = r.end + 1 - take;
      _boot_phys.own(Kip::add_mem_desc(_kip, Mem_desc::make(Mword(start), Mword(r.end),
                                                            Mem_desc::Kernel_tmp)));
      Address virt;
      if (!map_heap(start, Mword(take), &virt))
        panic("Kmem_alloc: cannot map heap memory [%08lx; %08lx]",
              static_cast<unsigned long>(start), static_cast<unsigned long>(r.end));
      missing -= take;
    }
  if (missing)
    panic("Kmem_alloc: cannot allocate sufficient kernel memory (missing %ld)", long(missing));
}

void Kmem_alloc::init_buddy()
{
  Address low = _heap_base;
  Address map_base = Address(round_down(low, Buddy_alloc::Max_size));
  Mword map_bytes = Buddy_alloc::map_bytes(map_base, _heap_cursor);
  Address map = Kmem::phys_to_virt(_boot_phys.alloc(map_bytes, 2));
  kassert(map != Kmem::No_virt);
  memset(reinterpret_cast<void *>(map), 0, map_bytes);

  Address base = map == low ? Address(round_down(map + map_bytes, Buddy_alloc::Max_size)) : map_base;
  _buddy.init(base, _heap_cursor, reinterpret_cast<Mword *>(map));

  for (unsigned slot = 0; slot < Qb::Kip::Num_mem_descs; ++slot)
    {
      if (!_boot_phys.owns(slot))
        continue;
      Address start = Kmem::phys_to_virt(_boot_phys.start(slot));
      kassert(start != Kmem::No_virt);
      Address end = start + Mword(_boot_phys.size(slot));
      _total += _buddy.free_range(Address(round_up(start, Buddy_alloc::Min_size)), end);
      _kip->mem_descs[slot].set_type(Mem_desc::Reserved);
    }
}

void *Kmem_alloc::locked_alloc(size_t sz)
{
  Byte_spin_guard guard(_lock);
  return _buddy.alloc(sz);
}

void *Kmem_alloc::alloc(size_t sz)
{
  kassert(sz >= 8);
  if (void *b = locked_alloc(sz))
    return b;

  // Reapers take locks of their own and give memory back through free: outside ours.
  for (Kmem_reaper *r = __atomic_load_n(&_reapers, __ATOMIC_ACQUIRE); r; r = r->next)
    r->reap(1);

  void *b = locked_alloc(sz);
  if (!b)
    kprintf("\n\033[31mKERNEL\033[m: Warning: Out of memory requesting 0x%lx bytes!\n",
            static_cast<unsigned long>(sz));
  return b;
}

void Kmem_alloc::free(size_t sz, void *block)
{
  kassert(sz >= 8);
  Byte_spin_guard guard(_lock);
  _buddy.free(block, sz);
}

void Kmem_alloc::debug_dump()
{
  _buddy.dump();
  Mword free = _buddy.free_bytes();
  Mword used = _total - free;
  unsigned long long percent = _total ? Unsigned64(used) * 100 / _total : 0;
  kprintf("Used %llu%%, %luKiB out of %luKiB of Kmem\n", percent,
          static_cast<unsigned long>((Unsigned64(used) + 1023) / 1024),
          static_cast<unsigned long>((Unsigned64(_total) + 1023) / 1024));
}
