#include "cpu_set.h"

namespace Vum {

void Cpu_bitmap::set_all(bool on)
{
  for (unsigned i = 0; i < words_for(_n); ++i)
    _w[i] = on ? ~0u : 0u;
}

void Cpu_bitmap::put_word(unsigned first, uint32_t bits)
{
  for (unsigned j = 0; j < 32 && first + j < _n; ++j)
    {
      unsigned c = first + j;
      if ((bits >> j) & 1)
        _w[c / 32] |= 1u << (c % 32);
      else
        _w[c / 32] &= ~(1u << (c % 32));
    }
}

void Cpu_bitmap::assign(uint32_t const *words, unsigned count)
{
  set_all(false);
  unsigned n = words_for(_n);
  for (unsigned i = 0; i < n && i < count; ++i)
    put_word(i * 32, words[i]);
}

void Cpu_bitmap::intersect(Cpu_bitmap const &a, Cpu_bitmap const &b)
{
  for (unsigned i = 0; i < words_for(_n); ++i)
    _w[i] = a._w[i] & b._w[i];
}

int cpu_info_map(Cpu_bitmap const &effective, uint32_t word0, uint32_t *map)
{
  unsigned g = (word0 >> 24) & 0x1f;
  uint64_t group = uint64_t(1) << g;
  uint64_t start = (word0 & 0xffffff) & ~(group - 1);
  if (start >= effective.size())
    return -34;
  uint32_t m = 0;
  for (unsigned j = 0; j < 32; ++j)
    {
      uint64_t from = start + j * group;
      if (from >= effective.size())
        break;
      for (uint64_t c = from; c < from + group && c < effective.size(); ++c)
        if (effective.test(unsigned(c)))
          {
            m |= 1u << j;
            break;
          }
    }
  *map = m;
  return 0;
}

Cpu_set_words cpu_translate(Cpu_bitmap const &effective, Cpu_set_words asked)
{
  unsigned g = (asked.word0 >> 24) & 0xff;
  if (g > 25)
    g = 25;
  uint64_t o = asked.word0 & 0xffffff;
  uint64_t end = o + (uint64_t(32) << g);
  if (end > effective.size())
    end = effective.size();
  bool found = false;
  uint64_t first = 0;
  uint32_t map = 0;
  for (uint64_t c = o; c < end; ++c)
    {
      if (!effective.test(unsigned(c)) || !((asked.map >> ((c - o) >> g)) & 1))
        continue;
      if (!found)
        {
          found = true;
          first = c;
          if (first + 32 < end)
            end = first + 32;
        }
      map |= 1u << (c - first);
    }
  if (!found)
    return { uint32_t(o), 0 };
  return { uint32_t(first), map };
}

} // namespace Vum
