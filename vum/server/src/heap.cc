#include "heap.h"
#include "debug.h"
#include "page_alloc.h"

namespace Vum {

void Malloc_page::init(Malloc_container *o, unsigned sh)
{
  next = nullptr;
  owner = o;
  shift = uint8_t(sh);
  slots = uint8_t((Size - Header) >> sh);
  free_head = 0;
  used = 0;
  for (unsigned k = 0; k < slots; ++k)
    *slot(k) = uint8_t(k + 1 < slots ? k + 1 : Empty);
}

void *Malloc_page::take()
{
  uint8_t *s = slot(free_head);
  free_head = *s;
  ++used;
  return s;
}

void Malloc_page::free(void *p)
{
  uint8_t *b = static_cast<uint8_t *>(p);
  VUM_ASSERT(b >= start_data() && b < end_data());
  unsigned k = ((uintptr_t(this) + Size - uintptr_t(b)) >> shift) - 1;
  *slot(k) = free_head;
  free_head = uint8_t(k);
  --used;
}

void *Malloc_container::alloc(size_t size, size_t align)
{
  size_t const need = size > align ? size : align;
  unsigned sh = 4;
  while (sh <= 10 && (1u << sh) < need)
    ++sh;
  if (sh > 10)
    return nullptr;
  for (Malloc_page *p = _pages; p; p = p->next)
    if (p->shift == sh && p->used < p->slots)
      return p->take();
  void *mem = get_mem();
  if (!mem)
    return nullptr;
  Malloc_page *p = static_cast<Malloc_page *>(mem);
  p->init(this, sh);
  p->next = _pages;
  _pages = p;
  return p->take();
}

void Malloc_container::free(void *ptr)
{
  Malloc_page *p = Malloc_page::of(ptr);
  if (p->owner != this)
    {
      Dbg(Dbg::Info).printf("WARNING: free called on wrong allocator.\n");
      return;
    }
  p->free(ptr);
  if (p->used)
    return;
  for (Malloc_page **l = &_pages; *l; l = &(*l)->next)
    if (*l == p)
      {
        *l = p->next;
        break;
      }
  free_mem(p);
}

unsigned Malloc_container::pages() const
{
  unsigned n = 0;
  for (Malloc_page *p = _pages; p; p = p->next)
    ++n;
  return n;
}

void *Malloc_container::get_mem()
{
  qb_addr_t a = Page_alloc::get().alloc(Malloc_page::Size, Malloc_page::Size, 0, ~0u);
  return reinterpret_cast<void *>(uintptr_t(a));
}

void Malloc_container::free_mem(void *page)
{
  Page_alloc::get().free(qb_addr_t(uintptr_t(page)), Malloc_page::Size, false);
}

void *Q_alloc::get_mem()
{
  if (!_quota.reserve(Malloc_page::Size))
    return nullptr;
  void *p = Malloc_container::get_mem();
  if (!p)
    _quota.relinquish(Malloc_page::Size);
  return p;
}

void Q_alloc::free_mem(void *page)
{
  Malloc_container::free_mem(page);
  _quota.relinquish(Malloc_page::Size);
}

Quota *Q_alloc::quota_of(void const *obj)
{
  // Every heap of the root task is a Q_alloc.
  return static_cast<Q_alloc *>(Malloc_page::of(obj)->owner)->quota();
}

void *morecore(long incr)
{
  static qb_addr_t brk, pages_end;
  void *const fail = reinterpret_cast<void *>(~uintptr_t(0));
  if (incr <= 0)
    return brk ? reinterpret_cast<void *>(uintptr_t(brk)) : fail;
  qb_uint64_t const want = qb_uint64_t(brk) + qb_umword_t(incr);
  if (!brk || want > pages_end)
    {
      qb_umword_t const have = brk ? pages_end - brk : 0;
      qb_umword_t const more = (qb_umword_t(incr) - have + 0xfff) & ~0xfffu;
      // The heap grows in place, or not at all.
      qb_addr_t a = brk ? Page_alloc::get().alloc(more, 4096, pages_end, pages_end + more - 1)
                        : Page_alloc::get().alloc(more, 4096, 0, ~0u);
      if (!a)
        return fail;
      if (!brk)
        brk = pages_end = a;
      pages_end += more;
    }
  qb_addr_t const old = brk;
  brk += qb_umword_t(incr);
  return reinterpret_cast<void *>(uintptr_t(old));
}

Vum_alloc &Vum_alloc::get()
{
  static Vum_alloc a;
  return a;
}

} // namespace Vum
