#include "dma_bus_range.h"

namespace Vum {

namespace {

unsigned bit_length(uint64_t n)
{
  unsigned k = 0;
  while (n >> k)
    ++k;
  return k;
}

bool place_at_order(Bus_range const *used, unsigned count, uint64_t lo, uint64_t hi,
                    uint64_t n, unsigned k, uint64_t *b)
{
  uint64_t align = uint64_t(1) << k;
  uint64_t top = ((hi + 1) & ~(align - 1)) - 1; // the range's end rounded down to 2^k
  if (hi + 1 < align)
    return false;
  uint64_t cand = (lo + align - 1) & ~(align - 1);
  for (unsigned i = 0; i <= count;)
    {
      if (cand + n - 1 > top || cand + n - 1 < cand)
        return false;
      if (i == count)
        break;
      Bus_range const &r = used[i];
      if (r.end < cand)
        {
          ++i;
          continue;
        }
      if (r.start > cand + n - 1)
        break;
      // A conflict: the next multiple of 2^k above the used range.
      cand = (r.end + align) & ~(align - 1);
      if (cand <= r.end)
        return false;
      ++i;
    }
  *b = cand;
  return true;
}

} // namespace

bool find_bus_address(Bus_range const *used, unsigned count, uint64_t lo, uint64_t hi,
                      uint64_t n, uint64_t *b)
{
  if (!n)
    return false;
  unsigned k = bit_length(n);
  if (k < 12)
    k = 12;
  if (k > 30)
    k = 30;
  for (;; --k)
    {
      if (place_at_order(used, count, lo, hi, n, k, b))
        return true;
      if (k == 12)
        return false;
    }
}

unsigned flexpage_order_at(uint64_t addr, uint64_t limit)
{
  if (addr & 0xfff || limit < addr + 0xfff)
    return 0;
  unsigned k = 12;
  while (k < 32 && !(addr & ((uint64_t(1) << (k + 1)) - 1)) &&
         addr + (uint64_t(1) << (k + 1)) - 1 <= limit)
    ++k;
  return k;
}

} // namespace Vum
