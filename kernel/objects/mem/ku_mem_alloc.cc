// Kernel-user memory of a task: regions of kernel memory mapped into the task so
// that the task and the kernel see the same bytes (UTCBs, vCPU states).
#include "objects/mem/ku_mem_pages.h"
#include "objects/task/task.h"
#include "platform/console/kout.h"
#include "platform/debugger_entry.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/kmem/memory_quota.h"
#include "platform/libc/kstring.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"
#include "qb/err.h"

namespace {

Static_object<Kmem_slab> record_cache;

// User read-write, cached: what both sides of a UTCB need.
constexpr Page_attribs Ku_attribs{ Page_attribs::U | Page_attribs::R | Page_attribs::W,
                                   Page_attribs::Cached };

} // namespace

void Ku_mem_records::init_cache()
{
  if (!record_cache.constructed())
    record_cache.construct(sizeof(Ku_mem), 4, "fixed size", 0x400, 0x100000);
}

Ku_mem *Ku_mem_records::alloc(Memory_quota *quota)
{
  if (!quota->alloc(Task::Ku_mem_record_charge))
    return nullptr;
  auto *r = static_cast<Ku_mem *>(record_cache->alloc());
  if (!r)
    {
      quota->free(Task::Ku_mem_record_charge);
      return nullptr;
    }
  *r = Ku_mem{ nullptr, 0, 0, 0 };
  return r;
}

void Ku_mem_records::free(Memory_quota *quota, Ku_mem *r)
{
  record_cache->free(r);
  quota->free(Task::Ku_mem_record_charge);
}

KERNEL_INIT(INIT_PRIO_SLAB_CACHES) { Ku_mem_records::init_cache(); }

int Task::alloc_ku_mem(qb_fpage_t *fp, bool)
{
  unsigned order = qb_fpage_order(*fp);
  if (order < Min_ku_order || order > Max_ku_order)
    return -QB_EINVAL;
  Mword size = Mword(1) << order;
  Address user = qb_fpage_addr(*fp);
  if (user > ~Mword(0) - size + 1)   // the area would wrap past 2^32
    return -QB_EINVAL;

  Memory_quota *q = Mem_space::quota();
  Ku_mem *r = Ku_mem_records::alloc(q);
  if (!r)
    return -QB_ENOMEM;

  void *k;
  if (int e = alloc_ku_mem_chunk(user, size, &k))
    {
      Ku_mem_records::free(q, r);
      return e;
    }

  r->u_addr = user;
  r->k_addr = reinterpret_cast<Address>(k);
  r->size = size;
  *fp = qb_fpage_from_raw(user | (order << QB_FPAGE_ORDER_SHIFT) | QB_FPAGE_MEMORY);
  add_ku_mem(r);
  return 0;
}

int Task::alloc_ku_mem_chunk(Address user, Mword size, void **k_addr)
{
  kassert((size & (size - 1)) == 0);
  kassert(size < Mword(1) << Superpage_shift);

  Memory_quota *q = Mem_space::quota();
  if (!q->alloc(size))
    return -QB_ENOMEM;
  void *k = Ku_mem_pages::alloc(size);
  if (!k)
    {
      q->free(size);
      return -QB_ENOMEM;
    }
  memset(k, 0, size);

  for (Mword o = 0; o < size; o += Page_size)
    {
      char *kp = static_cast<char *>(k) + o;
      Mword pa = Ku_mem_pages::virt_to_phys(kp);
      kassert(pa != ~Mword(0));
      Insert_result res = v_insert(pa, (user + o) >> Page_shift, Page_shift, Ku_attribs);
      if (res == Insert_ok)
        continue;

      int err = -QB_ENOMEM;
      if (res == Insert_exists)
        err = -QB_EEXIST;
      else if (res != Insert_no_mem)
        {
          // Fresh kernel memory can be mapped nowhere yet: the page tables or
          // the allocator are broken.
          kprintf("UTCB mapping failed: va=%p, ph=%p, res=%d\n", reinterpret_cast<void *>(user + o),
                  static_cast<void *>(kp), int(res));
          Entry::enter_debugger("BUG in utcb allocation");
        }
      free_ku_mem_chunk(k, user, size, o, true);
      return err;
    }

  *k_addr = k;
  return 0;
}

void Task::free_ku_mem_chunk(void *k_addr, Address user, Mword size, Mword mapped, bool flush)
{
  for (Mword o = 0; o < mapped; o += Page_size)
    v_delete((user + o) >> Page_shift, Page_shift, Page_attribs::U | Page_attribs::Rwx);
  if (flush && vmid() != No_vmid)
    tlb_flush_space();
  Ku_mem_pages::free(size, k_addr);
  Mem_space::quota()->free(size);
}

void Task::free_ku_mem()
{
  Ku_mem *r = take_ku_mem_list();
  while (r)
    {
      Ku_mem *next = r->next;
      // No TLB flush: the space is going away.
      free_ku_mem_chunk(reinterpret_cast<void *>(r->k_addr), r->u_addr, r->size, r->size, false);
      Ku_mem_records::free(Mem_space::quota(), r);
      r = next;
    }
}
