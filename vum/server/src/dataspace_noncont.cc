#include "dataspace_noncont.h"
#include <new>
#include <string.h>
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "object_pool.h"
#include "page_alloc.h"
#include "quota.h"
#include "sys/invoke.h"

namespace Vum {

namespace {

class Mem_one_page : public Dataspace_noncont
{
public:
  Mem_one_page(qb_umword_t size, qb_addr_t lo, qb_addr_t hi, unsigned flags)
  : Dataspace_noncont(size, lo, hi, flags) {}
  ~Mem_one_page() override { free_page(_page); }

  Page &page(qb_umword_t) const override { return const_cast<Page &>(_page); }
  Page &alloc_page(qb_umword_t o) override { return page(o); }
  char const *type_name() const override { return "Vum::Mem_one_page"; }

private:
  Page _page;
};

// A table of entries (or pointers) from the page allocator, charged to the quota.
qb_addr_t new_table(Quota *q, qb_umword_t bytes, qb_umword_t align, qb_addr_t lo, qb_addr_t hi)
{
  if (!q->reserve(bytes))
    throw Out_of_memory();
  qb_addr_t t = Page_alloc::get().alloc(bytes, align, lo, hi);
  if (!t)
    {
      q->relinquish(bytes);
      throw Out_of_memory();
    }
  memset(reinterpret_cast<void *>(uintptr_t(t)), 0, bytes);
  return t;
}

void free_table(Quota *q, qb_addr_t t, qb_umword_t bytes)
{
  Page_alloc::get().free(t, bytes);
  q->relinquish(bytes);
}

qb_umword_t table_bytes(qb_umword_t entries) { return (entries * 4 + 1023) & ~1023u; }

class Mem_small : public Dataspace_noncont
{
public:
  Mem_small(qb_umword_t size, qb_addr_t lo, qb_addr_t hi, unsigned flags)
  : Dataspace_noncont(size, lo, hi, flags)
  {
    _bytes = table_bytes(pages());
    _start_table = reinterpret_cast<Page *>(uintptr_t(new_table(quota(), _bytes, 1024, lo, hi)));
  }
  ~Mem_small() override
  {
    for (qb_umword_t i = 0; i < pages(); ++i)
      free_page(_start_table[i]);
    free_table(quota(), qb_addr_t(uintptr_t(_start_table)), _bytes);
  }

  Page &page(qb_umword_t o) const override { return _start_table[o >> 12]; }
  Page &alloc_page(qb_umword_t o) override { return page(o); }
  char const *type_name() const override { return "Vum::Mem_small"; }
  qb_umword_t table_size() const { return _bytes; }

private:
  qb_umword_t pages() const { return qb_umword_t((qb_uint64_t(_size) + 0xfff) >> 12); }
  Page *_start_table;
  qb_umword_t _bytes;
};

class Mem_big : public Dataspace_noncont
{
public:
  Mem_big(qb_umword_t size, qb_addr_t lo, qb_addr_t hi, unsigned flags)
  : Dataspace_noncont(size, lo, hi, flags)
  {
    _bytes = table_bytes(tops());
    _top = reinterpret_cast<Page **>(uintptr_t(new_table(quota(), _bytes, 1024, lo, hi)));
  }
  ~Mem_big() override
  {
    for (qb_umword_t t = 0; t < tops(); ++t)
      if (Page *second = _top[t])
        {
          for (unsigned i = 0; i < 1024; ++i)
            free_page(second[i]);
          free_table(quota(), qb_addr_t(uintptr_t(second)), 4096);
        }
    free_table(quota(), qb_addr_t(uintptr_t(_top)), _bytes);
  }

  Page &page(qb_umword_t o) const override
  {
    static Page empty;
    Page *second = _top[(o >> 12) >> 10];
    if (!second)
      {
        empty = Page();     // whoever wrote into it, it stays empty
        return empty;
      }
    return second[(o >> 12) & 1023];
  }

  Page &alloc_page(qb_umword_t o) override
  {
    Page *&second = _top[(o >> 12) >> 10];
    if (!second)
      {
        qb_addr_t a = new_table(quota(), 4096, 4096, _range_min, _range_max);
        VUM_ASSERT((a & 0xfff) == 0);
        second = reinterpret_cast<Page *>(uintptr_t(a));
      }
    return second[(o >> 12) & 1023];
  }
  char const *type_name() const override { return "Vum::Mem_big"; }

private:
  qb_umword_t tops() const { return qb_umword_t(((qb_uint64_t(_size) + 0xfff) >> 12) + 1023) >> 10; }
  Page **_top;
  qb_umword_t _bytes;
};

} // namespace

Dataspace_noncont *Dataspace_noncont::create(Malloc_container &heap, qb_umword_t size, qb_addr_t lo,
                                             qb_addr_t hi, unsigned flags)
{
  if (size <= 4096)
    return new (heap) Mem_one_page(size, lo, hi, flags);
  if (size <= (4u << 20))
    return new (heap) Mem_small(size, lo, hi, flags);
  return new (heap) Mem_big(size, lo, hi, flags);
}

Quota *Dataspace_noncont::quota() const { return Q_alloc::quota_of(this); }

qb_addr_t Dataspace_noncont::new_page()
{
  Quota *q = quota();
  if (!q->reserve(4096))
    throw Out_of_memory();
  qb_addr_t p = Page_alloc::get().alloc(4096, 4096, _range_min, _range_max);
  if (!p)
    {
      q->relinquish(4096);
      throw Out_of_memory();
    }
  Pages::inc(p);
  return p;
}

void Dataspace_noncont::unmap_page(Page const &p, bool write_only)
{
  qb_umword_t fp = qb_fpage_mem(p.addr(), 12, write_only ? QB_FPAGE_W : QB_FPAGE_RWX).raw;
  revoke(&fp, 1);
}

void Dataspace_noncont::free_page(Page &p)
{
  if (!p.valid())
    {
      p.v = 0;
      return;
    }
  // Every entry that holds a page is charged one page; the memory goes back when the
  // last entry lets it go.
  unmap_page(p, false);
  if (Pages::dec(p.addr()) == 0)
    Page_alloc::get().free(p.addr(), 4096);
  quota()->relinquish(4096);
  p.v = 0;
}

Dataspace::Address Dataspace_noncont::address(qb_umword_t offset, unsigned rights, qb_addr_t, qb_addr_t,
                                              qb_addr_t)
{
  if (offset >= rounded_size())
    return Address::error(-QB_ERANGE);
  Page &e = alloc_page(offset);
  rights &= (_flags & Rights) | Cache_mask;
  if ((rights & W) && e.valid() && e.shared())
    {
      if (Pages::ref_count(e.addr()) == 1)
        e.v &= ~Page::Shared;
      else
        {
          qb_addr_t n = new_page();
          memcpy(reinterpret_cast<void *>(uintptr_t(n)), reinterpret_cast<void *>(uintptr_t(e.addr())), 4096);
          cache_coherent(reinterpret_cast<void *>(uintptr_t(n)), 4096);
          unmap_page(e, false);
          // The old page stays with its other holders: its count cannot reach 0 here.
          Pages::dec(e.addr());
          quota()->relinquish(4096);
          e.v = n;
        }
    }
  if (!e.valid())
    {
      qb_addr_t n = new_page();
      memset(reinterpret_cast<void *>(uintptr_t(n)), 0, 4096);
      cache_clean(reinterpret_cast<void *>(uintptr_t(n)), 4096);
      e.v = n;
    }
  qb_umword_t const fp = e.addr() | 12 << 6 | QB_FPAGE_MEMORY | (rights & 0xf);
  return Address{ fp, qb_mword_t(offset & 0xfff) };
}

long Dataspace_noncont::copy_address(qb_umword_t offset, unsigned rights, char **addr, qb_umword_t *len)
{
  Address a = address(offset, rights, 0, 0, ~0u);
  if (a.failed())
    return a.err();
  *addr = reinterpret_cast<char *>(uintptr_t((a.fpage & ~0xfffu) + (offset & 0xfff)));
  *len = 0x1000 - (offset & 0xfff);
  return 0;
}

long Dataspace_noncont::allocate(qb_umword_t offset, qb_umword_t size, unsigned rights)
{
  if (offset >= _size || _size - offset < size)
    return -QB_ERANGE;
  unsigned const allowed = (_flags & 0xf & ((rights & W) ? 0xf : 0xd)) | Cache_mask;
  qb_uint64_t const end = (qb_uint64_t(offset) + size + 0xfff) & ~qb_uint64_t(0xfff);
  for (qb_uint64_t o = offset & ~0xfffu; o < end; o += 0x1000)
    {
      Address a = address(qb_umword_t(o), allowed, 0, 0, ~0u);
      if (a.failed())
        return a.err();
    }
  return 0;
}

long Dataspace_noncont::clear(qb_umword_t offset, qb_umword_t size)
{
  qb_uint64_t const rs = rounded_size();
  if (offset >= rs)
    return -QB_ERANGE;
  qb_uint64_t o = offset;
  qb_uint64_t const end = o + (size < rs - offset ? size : rs - offset);
  while (o < end)
    {
      qb_uint64_t const page_end = (o | 0xfff) + 1;
      qb_uint64_t const stop = page_end < end ? page_end : end;
      if (!(o & 0xfff) && stop == page_end)
        free_page(page(qb_umword_t(o)));
      else
        {
          char *p;
          qb_umword_t l;
          if (copy_address(qb_umword_t(o), R | W, &p, &l) < 0)
            break;
          memset(p, 0, size_t(stop - o));
          cache_clean(p, qb_umword_t(stop - o));
        }
      o = stop;
    }
  return 0;
}

bool Dataspace_noncont::share_from(qb_umword_t dst_offs, Dataspace *src, qb_umword_t src_offs, qb_umword_t size)
{
  if (!(src->flags() & Counted))
    return false;
  Dataspace_noncont *s = src->page_wise() ? static_cast<Dataspace_noncont *>(src) : nullptr;
  bool const from_static = !s && src->is_static() && !(src->flags() & W) && src->page_shift() >= 12;
  if ((!s && !from_static) || ((dst_offs ^ src_offs) & 0xfff))
    return false;
  qb_uint64_t const end = qb_uint64_t(dst_offs) + size;
  if (end > _size || qb_uint64_t(src_offs) + size > src->rounded_size())
    return false;
  // Whole pages of the middle are shared; the caller copies head and tail.
  for (qb_uint64_t d = (dst_offs + 0xfffu) & ~0xfffu, so = src_offs + (d - dst_offs); d + 0x1000 <= end;
       d += 0x1000, so += 0x1000)
    {
      qb_addr_t pg;
      if (s)
        {
          Page &sp = s->page(qb_umword_t(so));
          if (!sp.valid())
            {
              free_page(alloc_page(qb_umword_t(d)));
              continue;
            }
          if (!sp.shared())
            {
              s->unmap_page(sp, true);
              sp.v |= Page::Shared;
            }
          pg = sp.addr();
        }
      else
        {
          char *p;
          qb_umword_t l;
          if (src->copy_address(qb_umword_t(so), R, &p, &l) < 0)
            break;
          pg = qb_addr_t(uintptr_t(p));
        }
      // The source's page is counted before the destination's old one is let go (a
      // page shared with itself is only marked).
      Page &dp = alloc_page(qb_umword_t(d));
      if (dp.valid() && dp.addr() == pg)
        {
          dp.v |= Page::Shared;
          continue;
        }
      // The destination's reference is charged like a page of its own.
      if (!quota()->reserve(4096))
        throw Out_of_memory();
      Pages::inc(pg);
      free_page(dp);
      dp.v = pg | Page::Shared;
    }
  return true;
}

} // namespace Vum
