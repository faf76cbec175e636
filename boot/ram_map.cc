#include "ram_map.h"

namespace Boot {

void Ram_map::add(uint64_t start, uint64_t size)
{
  uint64_t const top = uint64_t(1) << 32;
  if (size == 0 || start >= top)
    return;
  Range r{ start, start + size > top ? top : start + size };

  // Absorb every range that overlaps or touches the new one.
  unsigned keep = 0;
  for (unsigned i = 0; i < count; ++i)
    {
      Range const &o = ranges[i];
      if (o.end < r.start || r.end < o.start)
        ranges[keep++] = o;
      else
        r = Range{ o.start < r.start ? o.start : r.start, o.end > r.end ? o.end : r.end };
    }
  count = keep;
  if (count == Max_ranges)
    return;                   // more banks than any board of this kind has

  unsigned pos = count;
  while (pos > 0 && ranges[pos - 1].start > r.start)
    {
      ranges[pos] = ranges[pos - 1];
      --pos;
    }
  ranges[pos] = r;
  ++count;
}

Range const *Ram_map::holding(uint64_t s, uint64_t e) const
{
  for (unsigned i = 0; i < count; ++i)
    if (ranges[i].contains(s, e))
      return &ranges[i];
  return nullptr;
}

void Ram_map::set_default()
{
  count = 0;
  add(Default_start, Default_size);
}

bool ram_from_atags(uint32_t const *list, uint32_t max_words, Ram_map &ram)
{
  // A tag is {size in words, tag, data...}; the list ends with a tag of size 0.
  if (max_words < 2 || list[1] != Atag_core || list[0] < 2)
    return false;
  Ram_map found;
  uint32_t pos = 0;
  while (pos + 2 <= max_words)
    {
      uint32_t const words = list[pos];
      uint32_t const tag = list[pos + 1];
      if (words == 0 || tag == Atag_none)
        {
          ram = found;
          return true;
        }
      if (words < 2 || words > max_words - pos)
        return false;
      if (tag == Atag_mem && words >= 4)
        found.add(list[pos + 3], list[pos + 2]);   // {size, start}
      pos += words;
    }
  return false;
}

} // namespace Boot
