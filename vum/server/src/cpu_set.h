#pragma once
// The CPU arithmetic of scheduler proxies: CPU bitmaps of whole 32-bit words, the
// wire's CPU sets (word 0: granularity in bits 24-31 and the first CPU in bits 0-23,
// word 1: a map, bit j for the group of 2^granularity CPUs at first + j * 2^granularity),
// what info answers and how run_thread's set and priority are translated.
#include <stdint.h>

namespace Vum {

class Cpu_bitmap
{
public:
  // words: storage of (ncpus + 31) / 32 words.
  Cpu_bitmap(uint32_t *words, unsigned ncpus) : _w(words), _n(ncpus) {}
  static unsigned words_for(unsigned ncpus) { return (ncpus + 31) / 32; }

  unsigned size() const { return _n; }
  bool test(unsigned cpu) const { return cpu < _n && (_w[cpu / 32] >> (cpu % 32)) & 1; }
  void set_all(bool on);
  // Bits of `bits` for CPUs first..first+31 (CPUs past the end are left out).
  void put_word(unsigned first, uint32_t bits);
  // Copies a creator's set of `count` words; words past the bitmap are ignored.
  void assign(uint32_t const *words, unsigned count);
  // this = a AND b (all three of one size).
  void intersect(Cpu_bitmap const &a, Cpu_bitmap const &b);

private:
  uint32_t *_w;
  unsigned _n;
};

struct Cpu_set_words
{
  uint32_t word0, map;
};

// The map info answers for a client's word 0: 0, or -34 when the aligned first CPU
// is not below the number of CPUs.
int cpu_info_map(Cpu_bitmap const &effective, uint32_t word0, uint32_t *map);

// run_thread's set in CPUs the proxy may use: the selected CPUs from the first one on,
// granularity 0; {first requested CPU, map 0} when none is selected.
Cpu_set_words cpu_translate(Cpu_bitmap const &effective, Cpu_set_words asked);

// The asked priority raised by the base, capped at the limit.
inline uint32_t proxy_priority(uint32_t asked, uint32_t base, uint32_t limit)
{
  uint32_t p = asked + base;
  if (p < asked || p > limit)
    p = limit;
  return p;
}

} // namespace Vum
