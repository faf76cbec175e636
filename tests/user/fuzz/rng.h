#pragma once
// The fuzzer's generator: a small deterministic PRNG (xorshift64*), so that a seed
// replays the same sequence of operations.
#include <stdint.h>

namespace Fuzz {

class Rng
{
public:
  constexpr explicit Rng(uint64_t seed) : _s(seed ? seed : 0x9e3779b97f4a7c15ull) {}

  uint32_t next()
  {
    _s ^= _s >> 12;
    _s ^= _s << 25;
    _s ^= _s >> 27;
    return uint32_t((_s * 0x2545f4914f6cdd1dull) >> 32);
  }

  // Uniform enough in [0, n); 0 for n == 0.
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
  bool chance(unsigned percent) { return below(100) < percent; }

  template<typename T, unsigned N>
  T pick(T const (&a)[N]) { return a[below(N)]; }

private:
  uint64_t _s;
};

} // namespace Fuzz
