#pragma once
// Physical memory for the allocator's own bookkeeping (its free map), taken from
// the start of the kernel-memory descriptors before the buddy allocator exists.
// The descriptors stay as they are in the kernel info page, so the root pager never
// sees the eaten part as free; two fixup slots remember how far each descriptor has
// been eaten from its start.
#include "qb/kip.h"
#include "platform/types.h"

class Boot_phys_alloc
{
public:
  typedef Qb::Mem_desc Mem_desc;
  enum : unsigned { Num_fixups = 2 };

  explicit Boot_phys_alloc(Qb::Kip *kip) : _kip(kip) {}

  // Marks slot as one of the kernel-memory descriptors this kernel added: a
  // Kernel_tmp descriptor that came from the boot loader is never used.
  void own(unsigned slot) { _owned |= Unsigned64(1) << slot; }
  bool owns(unsigned slot) const
  { return (_owned >> slot & 1) && _kip->mem_descs[slot].type() == Mem_desc::Kernel_tmp; }

  // size bytes at an address aligned to 1 << align_order from the first owned
  // descriptor they fit in; panics when none has room.
  Unsigned64 alloc(Mword size, unsigned align_order);

  // What is left of a Kernel_tmp descriptor.
  Unsigned64 start(unsigned slot) const;
  Unsigned64 size(unsigned slot) const;

private:
  struct Fixup
  {
    int slot;            // -1: free
    Unsigned64 start;
  };

  Mem_desc const &desc(unsigned slot) const { return _kip->mem_descs[slot]; }
  void record(unsigned slot, Unsigned64 new_start);
  void drop(unsigned slot);

  Qb::Kip *_kip;
  Unsigned64 _owned = 0;
  Fixup _fixups[Num_fixups] = { { -1, 0 }, { -1, 0 } };
};
