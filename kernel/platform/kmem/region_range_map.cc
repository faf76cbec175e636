#include "platform/kmem/region_range_map.h"

void Region_range_map::erase(unsigned first, unsigned n)
{
  for (unsigned i = first; i + n < _count; ++i)
    _ranges[i] = _ranges[i + n];
  _count -= n;
}

void Region_range_map::insert(unsigned at, Range r)
{
  for (unsigned i = _count; i > at; --i)
    _ranges[i] = _ranges[i - 1];
  _ranges[at] = r;
  ++_count;
}

bool Region_range_map::add(Unsigned64 start, Unsigned64 end)
{
  if (start >= end)
    return true;

  // First range that ends at or after start - 1 (it may touch or overlap the new one).
  unsigned first = 0;
  while (first < _count && _ranges[first].end + 1 < start)
    ++first;
  // Ranges [first, last) overlap or touch [start, end].
  unsigned last = first;
  while (last < _count && _ranges[last].start <= end + 1)
    ++last;

  if (first == last)
    {
      if (_count == Max_ranges)
        return false;
      insert(first, Range{ start, end });
      return true;
    }

  Range merged{ start < _ranges[first].start ? start : _ranges[first].start,
                end > _ranges[last - 1].end ? end : _ranges[last - 1].end };
  _ranges[first] = merged;
  erase(first + 1, last - first - 1);
  return true;
}

bool Region_range_map::remove(Unsigned64 start, Unsigned64 end)
{
  if (start > end)
    return true;

  unsigned i = 0;
  while (i < _count && _ranges[i].end < start)
    ++i;
  if (i == _count || _ranges[i].start > end)
    return true;

  Range &r = _ranges[i];
  if (r.start < start && r.end > end)
    {
      // Cut in two.
      if (_count == Max_ranges)
        return false;
      Range upper{ end + 1, r.end };
      r.end = start - 1;
      insert(i + 1, upper);
      return true;
    }

  if (r.start < start)
    {
      r.end = start - 1;       // keep the lower part of the first range
      ++i;
    }
  unsigned covered = 0;
  while (i + covered < _count && _ranges[i + covered].end <= end)
    ++covered;
  erase(i, covered);
  if (i < _count && _ranges[i].start <= end)
    _ranges[i].start = end + 1;   // trim the last range from below
  return true;
}

Unsigned64 Region_range_map::total() const
{
  Unsigned64 t = 0;
  for (unsigned i = 0; i < _count; ++i)
    t += _ranges[i].size();
  return t;
}
