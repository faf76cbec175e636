#pragma once
// Start-up's memory finding: every free page the root pager hands out goes to the
// page allocator, and the range the page array must count is what the pages and the
// boot-loader memory of the kernel info page span.
#include "page_alloc.h"
#include "qb/kip.h"

namespace Vum {

struct Found_memory
{
  qb_addr_t min = ~0u;
  qb_uint64_t max = 0;          // exclusive
  qb_uint64_t free_bytes = 0;

  void widen(qb_addr_t start, qb_uint64_t end)
  {
    if (start < min)
      min = start;
    if (end > max)
      max = end;
  }
};

// Asks for any free page of 2^order bytes: 0 and its address, or non-zero when none.
using Map_any_page = int (*)(unsigned order, qb_addr_t *addr, void *ctx);

// Collects pages of orders 30 down to 12 until each is refused. found already holds
// the block taken before the constructors ran, so that the page array counts it too.
void find_memory(Page_alloc &pa, Map_any_page map_any, void *ctx, Found_memory &found);

// Widens the range by the boot-loader memory of the kernel info page.
void widen_by_boot_memory(Qb::Mem_desc const *descs, unsigned n, Found_memory &found);

// The user address space from the last virtual conventional descriptor.
void user_space_bounds(Qb::Mem_desc const *descs, unsigned n, qb_addr_t *start, qb_addr_t *end);

} // namespace Vum
