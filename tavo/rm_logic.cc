#include "rm_logic.h"

namespace Itas {

namespace {

enum : qb_umword_t { Page_mask = 0xfff, Desc_virtual = 0x200, Desc_type_mask = 0xf, Conventional = 1,
                     Granule = 0x3ff, Kip_size = 0x1000 };

} // namespace

unsigned map_order(qb_addr_t fault, qb_addr_t start, qb_addr_t end)
{
  qb_uint64_t const h = fault & ~qb_addr_t(0xf);
  qb_uint64_t const s = start & ~qb_addr_t(Page_mask);
  qb_uint64_t const e = ((qb_uint64_t(end) + Page_mask) & ~qb_uint64_t(Page_mask)) - 1;
  if ((h & ~qb_uint64_t(0x1fff)) < s)
    return 12;
  unsigned k = 13;
  for (; k <= 30; ++k)
    {
      qb_uint64_t const size = qb_uint64_t(1) << k;
      qb_uint64_t const lo = h & ~(size - 1);
      if (lo < s || lo + size - 1 > e)
        break;
    }
  return k - 1;
}

bool touches_window(qb_addr_t start, qb_umword_t size)
{
  qb_uint64_t const last = size ? qb_uint64_t(start) + size - 1 : start;
  return start < Window_end && last >= Window_start;
}

Bounds kip_bounds(void const *kip)
{
  Bounds b{ 0, User_max };
  if (!kip)
    return b;
  auto const *w = static_cast<qb_umword_t const *>(kip);
  qb_umword_t const offs = w[0x54 / 4], count = w[0x58 / 4];
  if (offs & 7 || offs >= Kip_size || count > (Kip_size - offs) / 8)
    return b;
  for (qb_umword_t i = 0; i < count; ++i)
    {
      qb_umword_t const l = w[offs / 4 + 2 * i], h = w[offs / 4 + 2 * i + 1];
      if ((l & Desc_virtual) && (l & Desc_type_mask) == Conventional)
        b = Bounds{ l & ~qb_umword_t(Granule), h | Granule };
    }
  if (b.max > User_max)
    b.max = User_max;
  if (b.min > b.max)
    b = Bounds{ 0, User_max };
  return b;
}

} // namespace Itas
