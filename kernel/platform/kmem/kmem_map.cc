// The kernel page table's operations on behalf of the rest of the kernel.
#include "platform/kmem.h"
#include "platform/kassert.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/kmem/memory_quota.h"
#include "platform/libc/kstring.h"
#include "platform/proc.h"

namespace {

Kernel_page_table *global_ptab;

// A table for map_new_page: the kernel makes it for itself, so the root quota pays.
void *charged_table_block()
{
  Memory_quota *q = Memory_quota::root();
  kassert(q);
  if (!q->alloc(Page_size))
    return nullptr;
  void *t = Kmem::alloc_table_block();
  if (!t)
    q->free(Page_size);
  return t;
}

} // namespace

namespace Kmem {

Kernel_page_table *kernel_page_table() { return global_ptab; }
void set_kernel_page_table(Kernel_page_table *pt) { global_ptab = pt; }

void *alloc_table_block()
{
  Kmem_alloc *a = Kmem_alloc::allocator_or_null();
  if (!a)
    return nullptr;
  void *t = a->alloc(Page_size);
  if (t)
    memset(t, 0, Page_size);
  return t;
}

int map_kernel(Unsigned64 phys, Address virt, Mword size, Mword attrs, unsigned level)
{
  Kernel_page_table *pt = global_ptab;
  return pt && pt->map(phys, virt, size, attrs, level) ? 1 : 0;
}

int map_new_page(Address virt)
{
  Kmem_alloc *_alloc = Kmem_alloc::allocator_or_null();
  kassert(_alloc);
  Kernel_page_table *pt = global_ptab;
  kassert(pt);
  kassert(!(virt & (Page_size - 1)));

  Kernel_page_table::Pte pte = pt->walk(virt, Kernel_page_table::Levels - 1, charged_table_block);
  if (pte.level() != Kernel_page_table::Levels - 1 || pte.is_valid())
    return 0;

  Memory_quota *q = Memory_quota::root();
  if (!q->alloc(Page_size))
    return 0;
  void *page = _alloc->alloc(Page_size);
  if (!page)
    {
      q->free(Page_size);
      return 0;
    }
  memset(page, 0, Page_size);
  Unsigned64 phys = virt_to_phys(reinterpret_cast<Address>(page));
  kassert(phys != No_phys);
  pte.write((phys & Kernel_page_table::Addr_mask)
            | Kernel_page_table::entry_bits(page_attrs(Right_r | Right_w, Mem_cached, true),
                                            Kernel_page_table::Levels - 1));
  Proc::dsb();
  pt->clean_dcache(virt, virt + Page_size);
  return 1;
}

} // namespace Kmem
