#pragma once
// A range of physical address space and who holds it: the start page with the owner
// in its low 12 bits, the inclusive end, and the rights (bit 2 read, 1 write, 0 exec).
#include <stdint.h>

namespace Kalvo {

typedef uint32_t Mword;

enum : Mword
{
  Page_size = 0x1000,
  Page_mask = Page_size - 1,
  Owner_free = 0,
  Owner_kalvo = 2,         // kept by the root pager: such ranges are not in a map
  Owner_root_task = 4,
  Owner_limit = 0x1000,    // owners are 12 bits
  Rights_rwx = 7,
  Rights_rw = 6,
};

struct Region
{
  Mword start_owner;
  Mword end;               // inclusive
  Mword rights;

  static Region make(Mword start, Mword end, Mword owner, Mword rights)
  { return Region{ (start & ~Page_mask) | (owner & Page_mask), end, rights }; }

  Mword start() const { return start_owner & ~Page_mask; }
  Mword owner() const { return start_owner & Page_mask; }
  bool contains(Region const &r) const { return start() <= r.start() && r.end <= end; }
  bool same_kind(Region const &r) const { return owner() == r.owner() && rights == r.rights; }
  bool operator==(Region const &r) const
  { return start_owner == r.start_owner && end == r.end && rights == r.rights; }
};

} // namespace Kalvo
