#include "page_alloc.h"
#include "debug.h"

namespace Vum {

bool has_mapdb;

qb_addr_t Pages::base_addr;
qb_uint64_t Pages::max_addr;
qb_uint32_t *Pages::array;

namespace {
qb_uint64_t round_up(qb_uint64_t v, qb_uint64_t a) { return (v + a - 1) & ~(a - 1); }
qb_uint64_t round_down(qb_uint64_t v, qb_uint64_t a) { return v & ~(a - 1); }
}

Page_alloc &Page_alloc::get()
{
  static Page_alloc a;
  return a;
}

void Page_alloc::link_after(qb_addr_t prev, qb_addr_t b)
{
  if (prev)
    at(prev)->next = b;
  else
    _head = b;
}

qb_addr_t Page_alloc::carve(qb_addr_t prev, qb_addr_t b, qb_uint64_t start, qb_uint64_t len)
{
  qb_uint64_t const b_end = end(b);
  qb_addr_t const next = at(b)->next;
  qb_addr_t last = prev;
  if (start > b)
    {
      at(b)->size = qb_umword_t(start - b);
      last = b;
    }
  else
    link_after(prev, next);
  if (start + len < b_end)
    {
      qb_addr_t rest = qb_addr_t(start + len);
      at(rest)->size = qb_umword_t(b_end - (start + len));
      at(rest)->next = next;
      link_after(last, rest);
    }
  return qb_addr_t(start);
}

qb_addr_t Page_alloc::alloc(size_t size, size_t align, qb_addr_t min_addr, qb_addr_t max_addr)
{
  if (align < Granule)
    align = Granule;
  qb_uint64_t const len = round_up(size ? size : 1, Granule);
  qb_uint64_t const lowest = round_up(min_addr, align);
  for (qb_addr_t prev = 0, b = _head; b; prev = b, b = at(b)->next)
    {
      qb_uint64_t start = round_up(b, align);
      if (start < lowest)
        start = lowest;
      if (start + len <= end(b) && start + len - 1 <= max_addr)
        return carve(prev, b, start, len);
    }
  return 0;
}

qb_addr_t Page_alloc::alloc_max(size_t min_size, size_t *max_size, size_t align, size_t gran,
                                qb_addr_t min_addr, qb_addr_t max_addr)
{
  if (align < Granule)
    align = Granule;
  if (gran < Granule)
    gran = Granule;
  qb_uint64_t const want = round_down(round_down(*max_size, gran), Granule);
  *max_size = size_t(want);
  qb_uint64_t const min_len = round_up(min_size, Granule);
  if (want < min_len)
    return 0;
  qb_uint64_t const lowest = round_up(min_addr, align);
  qb_uint64_t const top = qb_uint64_t(max_addr) + 1;   // exclusive, never wraps
  qb_addr_t best = 0, best_prev = 0;
  qb_uint64_t best_start = 0, best_len = 0;
  for (qb_addr_t prev = 0, b = _head; b; prev = b, b = at(b)->next)
    {
      qb_uint64_t start = round_up(b, align);
      if (start < lowest)
        start = lowest;
      qb_uint64_t stop = end(b) < top ? end(b) : top;
      if (stop <= start)
        continue;
      qb_uint64_t usable = round_down(stop - start, gran);
      if (usable < min_len || usable == 0)
        continue;
      if (usable >= want)
        return carve(prev, b, start, want);
      if (usable > best_len)
        {
          best = b;
          best_prev = prev;
          best_start = start;
          best_len = usable;
        }
    }
  if (!best)
    return 0;
  *max_size = size_t(best_len);
  return carve(best_prev, best, best_start, best_len);
}

void Page_alloc::free(qb_addr_t addr, qb_uint64_t size, bool initial)
{
  qb_uint64_t start = addr, stop;
  if (initial)
    {
      start = round_up(addr, Granule);
      stop = round_down(qb_uint64_t(addr) + size, Granule);
    }
  else
    {
      if (!has_mapdb)
        return;
      stop = start + round_up(size, Granule);
    }
  if (stop <= start || start == 0)
    return;
  qb_addr_t const b = qb_addr_t(start);
  qb_addr_t prev = 0, cur = _head;
  while (cur && cur < b)
    {
      prev = cur;
      cur = at(cur)->next;
    }
  at(b)->size = qb_umword_t(stop - start);
  at(b)->next = cur;
  link_after(prev, b);
  merge();
}

void Page_alloc::merge()
{
  for (qb_addr_t b = _head; b;)
    {
      qb_addr_t n = at(b)->next;
      if (n && end(b) == n)
        {
          at(b)->size += at(n)->size;
          at(b)->next = at(n)->next;
          continue;
        }
      b = n;
    }
}

qb_uint64_t Page_alloc::avail() const
{
  qb_uint64_t s = 0;
  for (qb_addr_t b = _head; b; b = at(b)->next)
    s += at(b)->size;
  return s;
}

void Page_alloc::dump(Dbg const &d) const
{
  for (qb_addr_t b = _head; b; b = at(b)->next)
    {
      qb_umword_t s = at(b)->size;
      char const *unit = s < 1024 ? "Byte" : s < (1u << 20) ? "kB" : "MB";
      unsigned v = s < 1024 ? s : s < (1u << 20) ? s >> 10 : s >> 20;
      d.cprintf("%12p - %12p (%u %s)\n", reinterpret_cast<void *>(uintptr_t(b)),
                reinterpret_cast<void *>(uintptr_t(end(b) - 1)), v, unit);
    }
}

qb_uint32_t &Pages::ref_count(qb_addr_t addr)
{
  VUM_ASSERT(qb_addr_t(addr) >= base_addr);
  VUM_ASSERT(qb_uint64_t(addr) < max_addr);
  return array[(addr - base_addr) >> 12];
}

} // namespace Vum
