#include "objects/caps/page_owner_info.h"
#include "platform/init_calls.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"

Page_owner_info::Bucket Page_owner_info::table[Buckets];

namespace {
Static_object<Kmem_slab> record_cache;
}

void Page_owner_info::init_cache()
{
  if (!record_cache.constructed())
    record_cache.construct(sizeof(Page_owner_info), 4, "fixed size", 0x400, 0x100000);
}

KERNEL_INIT(INIT_PRIO_SLAB_CACHES) { Page_owner_info::init_cache(); }

Page_owner_info *Page_owner_info::alloc()
{ return static_cast<Page_owner_info *>(record_cache->alloc()); }

void Page_owner_info::free(Page_owner_info *r) { record_cache->free(r); }

void Page_owner_info::insert(Bucket *table, Page_owner_info *r)
{
  Bucket &b = bucket(table, r->page);
  Byte_spin_guard g(b.lock);
  r->next = b.head;
  b.head = r;
}

Page_owner_info *Page_owner_info::lookup(Bucket *table, Mword page)
{
  Bucket &b = bucket(table, page);
  Byte_spin_guard g(b.lock);
  for (Page_owner_info *r = b.head; r; r = r->next)
    if (r->page == page)
      return r;
  return nullptr;
}

Page_owner_info *Page_owner_info::remove(Bucket *table, Mword page)
{
  Bucket &b = bucket(table, page);
  Byte_spin_guard g(b.lock);
  for (Page_owner_info **p = &b.head; *p; p = &(*p)->next)
    if ((*p)->page == page)
      {
        Page_owner_info *r = *p;
        *p = r->next;
        r->next = nullptr;
        return r;
      }
  return nullptr;
}
