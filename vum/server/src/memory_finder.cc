#include "memory_finder.h"

namespace Vum {

void find_memory(Page_alloc &pa, Map_any_page map_any, void *ctx, Found_memory &found)
{
  for (unsigned order = 30; order >= 12; --order)
    for (;;)
      {
        qb_addr_t a = 0;
        if (map_any(order, &a, ctx) != 0)
          break;
        qb_uint64_t const end = qb_uint64_t(a) + (qb_uint64_t(1) << order);
        if (a == 0)
          {
            // Page 0 stays unused: a null address means "no block" everywhere.
            if (order == 12)
              continue;
            a = 0x1000;
          }
        pa.free(a, end - a, true);
        found.widen(a, end);
      }
  found.free_bytes = pa.avail();
}

void widen_by_boot_memory(Qb::Mem_desc const *descs, unsigned n, Found_memory &found)
{
  for (unsigned i = 0; i < n; ++i)
    {
      Qb::Mem_desc const &d = descs[i];
      if (d.is_virtual() || d.type() != Qb::Mem_desc::Bootloader || d.degenerate())
        continue;
      // The inclusive end's page boundary, in 64 bits: a range may end at the top.
      qb_uint64_t const end = (qb_uint64_t(d.end()) + 1 + 0xfff) & ~qb_uint64_t(0xfff);
      found.widen(d.start() & ~0xfffu, end);
    }
}

void user_space_bounds(Qb::Mem_desc const *descs, unsigned n, qb_addr_t *start, qb_addr_t *end)
{
  for (unsigned i = 0; i < n; ++i)
    {
      Qb::Mem_desc const &d = descs[i];
      if (!d.is_virtual() || d.type() != Qb::Mem_desc::Conventional)
        continue;
      *start = d.start();
      *end = d.end();
    }
}

} // namespace Vum
