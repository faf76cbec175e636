#pragma once
// A small sorted set of disjoint inclusive address ranges, used while kernel memory
// is sized: RAM is added, everything that must not become kernel memory removed.
// Ends are 64-bit so that a range reaching 0xffffffff needs no special case.
#include "platform/types.h"

class Region_range_map
{
public:
  enum : unsigned { Max_ranges = 64 };

  struct Range
  {
    Unsigned64 start, end;   // inclusive
    Unsigned64 size() const { return end - start + 1; }
  };

  // Adds [start, end], merged with every range it overlaps or touches. A range
  // whose start is not below its end changes nothing. False (and no change) when a
  // 65th range would be needed.
  bool add(Unsigned64 start, Unsigned64 end);

  // Removes [start, end]: covered ranges go, partly covered ones are trimmed and a
  // range cut in two is split. False (and no change) when the split needs a 65th
  // range.
  bool remove(Unsigned64 start, Unsigned64 end);

  void clear() { _count = 0; }
  unsigned count() const { return _count; }
  Range const &operator[](unsigned i) const { return _ranges[i]; }
  Unsigned64 total() const;

private:
  void erase(unsigned first, unsigned n);
  void insert(unsigned at, Range r);

  Range _ranges[Max_ranges] = {};
  unsigned _count = 0;
};
