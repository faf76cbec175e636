#include "dma_bus_range.h"

namespace Vum {

bool find_bus_address(Bus_range const *used, unsigned count, uint64_t lo, uint64_t hi,
                      uint64_t n, uint64_t *b)
{
  Bus_range const *end = used + count;
  auto next = [end](Bus_range const *r) { return r + 1 < end ? r + 1 : nullptr; };
  return find_bus_address(count ? used : nullptr, next, lo, hi, n, b);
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
