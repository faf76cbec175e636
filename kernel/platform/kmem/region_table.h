#pragma once
// The kernel's physical/virtual regions: the image and the chunks of the heap, each
// mapped linearly. Kmem::add_region, phys_to_virt and virt_to_phys work on the one
// global table; the class is separate so that it can be tested on its own.
#include "platform/types.h"

class Region_table
{
public:
  // The image plus one region per heap chunk. The heap is mapped in 2 MiB chunks
  // from separate RAM ranges, so a fragmented RAM map needs up to one region per
  // chunk of the 124 MiB heap window.
  enum : unsigned { Max_regions = 64 };

  struct Region
  {
    Unsigned64 phys;
    Address virt;
    Mword size_m1;   // size - 1
  };

  constexpr Region_table() = default;

  bool add(Unsigned64 phys, Address virt, Mword size);
  Address phys_to_virt(Unsigned64 phys) const;
  Unsigned64 virt_to_phys(Address virt) const;

  unsigned count() const { return _count; }
  Region const &operator[](unsigned i) const { return _regions[i]; }

private:
  Region _regions[Max_regions] = {};
  unsigned _count = 0;
};

namespace Kmem {
// The global table (tests reset it by assigning a fresh Region_table).
Region_table &regions();
}
