#pragma once
// Where a task-mapped DMA range goes in a device's bus address space, and how a bus
// range splits into naturally aligned flexpages.
#include <stdint.h>

namespace Vum {

struct Bus_range
{
  uint64_t start, end; // inclusive
};

// The lowest bus address b for n bytes: a multiple of 2^k for the largest order k
// from the bit length of n (at least 12, at most 30) down to 12 at which b..b+n-1 lies
// in [lo, hi rounded down to 2^k] and overlaps none of the used ranges (sorted by
// start, not overlapping). False when no order gives a place.
bool find_bus_address(Bus_range const *used, unsigned count, uint64_t lo, uint64_t hi,
                      uint64_t n, uint64_t *b);

// The same over ranges in a list: next(r) is the range after r (nullptr at the end).
template<typename R, typename Next>
bool find_bus_address(R const *first, Next next, uint64_t lo, uint64_t hi, uint64_t n, uint64_t *b);

// The order of the largest naturally aligned flexpage at addr that stays inside
// [addr, limit] (at least 12; 0 when not even a page fits).
unsigned flexpage_order_at(uint64_t addr, uint64_t limit);

namespace Bus_detail {

inline unsigned bit_length(uint64_t n)
{
  unsigned k = 0;
  while (n >> k)
    ++k;
  return k;
}

template<typename R, typename Next>
bool place_at_order(R const *first, Next next, uint64_t lo, uint64_t hi, uint64_t n, unsigned k,
                    uint64_t *b)
{
  uint64_t align = uint64_t(1) << k;
  if (hi + 1 < align)
    return false;
  uint64_t top = ((hi + 1) & ~(align - 1)) - 1; // the range's end rounded down to 2^k
  uint64_t cand = (lo + align - 1) & ~(align - 1);
  for (R const *r = first;; r = next(r))
    {
      if (cand + n - 1 > top || cand + n - 1 < cand)
        return false;
      if (!r)
        break;
      Bus_range const &u = *r;
      if (u.end < cand)
        continue;
      if (u.start > cand + n - 1)
        break;
      // A conflict: the next multiple of 2^k above the used range.
      cand = (u.end + align) & ~(align - 1);
      if (cand <= u.end)
        return false;
    }
  *b = cand;
  return true;
}

} // namespace Bus_detail

template<typename R, typename Next>
bool find_bus_address(R const *first, Next next, uint64_t lo, uint64_t hi, uint64_t n, uint64_t *b)
{
  if (!n)
    return false;
  unsigned k = Bus_detail::bit_length(n);
  if (k < 12)
    k = 12;
  if (k > 30)
    k = 30;
  for (;; --k)
    {
      if (Bus_detail::place_at_order(first, next, lo, hi, n, k, b))
        return true;
      if (k == 12)
        return false;
    }
}

} // namespace Vum
