#include "platform/kmem/region_table.h"
#include "platform/kmem.h"

namespace {
Region_table global_regions;

bool overlap(Unsigned64 a, Unsigned64 a_last, Unsigned64 b, Unsigned64 b_last)
{ return a <= b_last && b <= a_last; }
}

bool Region_table::add(Unsigned64 phys, Address virt, Mword size)
{
  if (size == 0 || _count == Max_regions)
    return false;
  Unsigned64 phys_last = phys + size - 1;
  Unsigned64 virt_last = Unsigned64(virt) + size - 1;
  if (virt_last > 0xffffffffull)
    return false;

  for (unsigned i = 0; i < _count; ++i)
    {
      Region const &r = _regions[i];
      if (overlap(phys, phys_last, r.phys, r.phys + r.size_m1)
          || overlap(virt, virt_last, r.virt, Unsigned64(r.virt) + r.size_m1))
        return false;
    }

  // A chunk that continues an existing region in both spaces extends it.
  for (unsigned i = 0; i < _count; ++i)
    {
      Region &r = _regions[i];
      if (r.phys + r.size_m1 + 1 == phys && Unsigned64(r.virt) + r.size_m1 + 1 == virt
          && Unsigned64(r.size_m1) + size <= 0xffffffffull)
        {
          r.size_m1 += size;
          return true;
        }
    }

  _regions[_count++] = Region{ phys, virt, size - 1 };
  return true;
}

Address Region_table::phys_to_virt(Unsigned64 phys) const
{
  for (unsigned i = 0; i < _count; ++i)
    {
      Region const &r = _regions[i];
      if (phys >= r.phys && phys - r.phys <= r.size_m1)
        return r.virt + Address(phys - r.phys);
    }
  return Kmem::No_virt;
}

Unsigned64 Region_table::virt_to_phys(Address virt) const
{
  for (unsigned i = 0; i < _count; ++i)
    {
      Region const &r = _regions[i];
      if (virt >= r.virt && virt - r.virt <= r.size_m1)
        return r.phys + (virt - r.virt);
    }
  return Kmem::No_phys;
}

namespace Kmem {

Region_table &regions() { return global_regions; }

int add_region(Unsigned64 phys, Address virt, Mword size)
{ return global_regions.add(phys, virt, size) ? 1 : 0; }

Address phys_to_virt(Unsigned64 phys) { return global_regions.phys_to_virt(phys); }

Unsigned64 virt_to_phys(Address virt) { return global_regions.virt_to_phys(virt); }

} // namespace Kmem
