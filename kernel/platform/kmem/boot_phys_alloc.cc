#include "platform/kmem/boot_phys_alloc.h"
#include "platform/kassert.h"

Unsigned64 Boot_phys_alloc::start(unsigned slot) const
{
  Mem_desc const &md = desc(slot);
  kassert(md.type() == Mem_desc::Kernel_tmp);
  for (Fixup const &f : _fixups)
    if (f.slot == int(slot))
      return f.start;
  return md.start();
}

Unsigned64 Boot_phys_alloc::size(unsigned slot) const
{
  Mem_desc const &md = desc(slot);
  kassert(md.type() == Mem_desc::Kernel_tmp);
  return Unsigned64(md.end()) + 1 - start(slot);
}

void Boot_phys_alloc::record(unsigned slot, Unsigned64 new_start)
{
  for (Fixup &f : _fixups)
    if (f.slot == int(slot))
      {
        f.start = new_start;
        return;
      }
  for (Fixup &f : _fixups)
    if (f.slot < 0)
      {
        f = Fixup{ int(slot), new_start };
        return;
      }
  panic("Insufficient number of kernel memory fixup slots");
}

void Boot_phys_alloc::drop(unsigned slot)
{
  for (Fixup &f : _fixups)
    if (f.slot == int(slot))
      f.slot = -1;
}

Unsigned64 Boot_phys_alloc::alloc(Mword size, unsigned align_order)
{
  Unsigned64 align = Unsigned64(1) << align_order;
  for (unsigned slot = 0; slot < Qb::Kip::Num_mem_descs; ++slot)
    {
      if (!owns(slot))
        continue;
      Unsigned64 at = (start(slot) + align - 1) & ~(align - 1);
      Unsigned64 end = Unsigned64(desc(slot).end()) + 1;
      if (at + size > end)
        continue;
      if (at + size == end)
        {
          drop(slot);
          _kip->mem_descs[slot].set_type(Mem_desc::Reserved);
        }
      else
        record(slot, at + size);
      return at;
    }
  panic("Unable to allocate %zu bytes of physical memory", size_t(size));
}
