#include "objects/caps/obj_space.h"
#include "objects/caps/cap_pages.h"
#include "objects/base/kobject.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/caps/page_owner_info.h"
#include "platform/console/kout.h"
#include "platform/kassert.h"
#include "platform/kmem/memory_quota.h"
#include "platform/libc/kstring.h"
#include "platform/proc.h"

// A cleared 4 KiB block charged to the quota, or null (nothing charged then).
Capability_entry **Obj_space::new_block()
{
  if (!_quota->alloc(Block_size))
    return nullptr;
  void *b = Cap_pages::alloc();
  if (!b)
    {
      _quota->free(Block_size);
      return nullptr;
    }
  return static_cast<Capability_entry **>(b);
}

void Obj_space::free_block(void *b)
{
  Cap_pages::free(b);
  _quota->free(Block_size);
}

Capability_entry *Obj_space::_no_dir[Dir_words];

bool Obj_space::alloc_dir()
{
  if (has_dir())
    return true;
  Capability_entry **d = new_block();
  if (!d)
    return false;
  memset(d, 0, Block_size);
  // Cleared before it is published: a lock-free reader sees null or zeroes.
  __atomic_store_n(&_dir, d, __ATOMIC_RELEASE);
  return true;
}

Capability_entry *Obj_space::page_for(Mword index)
{
  Capability_entry **slot = &_dir[index / Slots_per_page];
  if (Capability_entry *p = *slot)
    return p;

  Capability_entry *p = reinterpret_cast<Capability_entry *>(new_block());
  if (!p)
    return nullptr;

  Address va = reinterpret_cast<Address>(p);
  if (Page_owner_info *r = Page_owner_info::alloc())
    {
      r->page = va >> Page_shift;
      r->base_index = index & ~Mword(Slots_per_page - 1);
      r->owner = _owner;
      Page_owner_info::insert(Page_owner_info::table, r);
    }
  else
    kprintf("\n\033[31mKERNEL\033[m: Warning: oom: could not allocate debug info fo page %p\n",
            static_cast<void *>(p));

  memset(p, 0, Block_size);
  __atomic_store_n(slot, p, __ATOMIC_RELEASE);
  return p;
}

Obj_space::Insert_result Obj_space::insert(Kobject_iface *o, Mword index, unsigned order,
                                           Mword rights, Capability_entry **slot)
{
  kassert(order == 0);   // "order == Page_order(0)": capabilities map one at a time

  if (!alloc_dir())
    return Insert_no_mem;
  if (index >= Index_limit)
    return Insert_no_mem;

  Capability_entry *page = page_for(index);
  if (!page)
    return Insert_no_mem;

  Capability_entry *e = &page[index % Slots_per_page];
  if (e->empty())
    {
      e->set(o, rights);
      *slot = e;
      return Insert_ok;
    }
  if (e->obj() != o)
    return Insert_other;
  if (e->rights() == rights)
    return Insert_same;
  e->add_rights(rights);
  return Insert_widened;
}

void Obj_space::release_tables()
{
  if (!has_dir())
    return;
  Capability_entry **dir = _dir;
  __atomic_store_n(&_dir, static_cast<Capability_entry **>(_no_dir), __ATOMIC_RELAXED);

  for (Mword i = 0; i < Dir_words; ++i)
    {
      Capability_entry *p = dir[i];
      if (!p)
        continue;
      Mword page = reinterpret_cast<Address>(p) >> Page_shift;
      if (Page_owner_info *r = Page_owner_info::remove(Page_owner_info::table, page))
        Page_owner_info::free(r);
      else
        kprintf("\n\033[31mKERNEL\033[m: Warning: could not find debug info for page %p\n",
                static_cast<void *>(p));
      free_block(p);
    }
  free_block(dir);
}

bool map_obj_initially(Kobject_iface *o, Obj_space *os, Mword index, Kobject_reap_list *reap_list)
{
  if (index >= Obj_space::Index_limit)
    return false;

  // A capability already in the slot goes first, and only that one: replacing a
  // slot never strips the old object's other holders (unless this was its last
  // counted capability). The same object stays and is widened by the insert.
  Capability_entry *old = os->entry(index);
  if (old && !old->empty() && old->obj() != o)
    {
      Kobject_iface *victim = old->obj();
      Kobject_map_root *r = victim->map_root();
      Mapping_lock_guard g(r);
      if (!g.valid())
        return false;
      if (r->remove(old, false))
        victim->initiate_deletion(reap_list->tail());
    }

  Capability_entry *e = nullptr;
  switch (os->insert(o, index, 0, QB_CAP_RIGHTS_ALL, &e))
    {
    case Obj_space::Insert_no_mem:
      return false;
    case Obj_space::Insert_ok:
      break;
    default:
      return true;
    }

  Kobject_map_root *r = o->map_root();
  Mapping_lock_guard g(r);
  e->set_rights_byte(0xf8);
  r->link(e);
  r->set_count(1);
  return true;
}
