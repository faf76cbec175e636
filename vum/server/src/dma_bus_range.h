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

// The order of the largest naturally aligned flexpage at addr that stays inside
// [addr, limit] (at least 12; 0 when not even a page fits).
unsigned flexpage_order_at(uint64_t addr, uint64_t limit);

} // namespace Vum
