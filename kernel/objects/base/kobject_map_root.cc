#include "objects/base/kobject_map_root.h"

bool mapping_locks_enabled;

bool Kobject_map_root::lock_mapping(bool *owned)
{
  *owned = false;
  if (!mapping_locks_enabled)
    return true;
  switch (_lock.lock())
    {
    case Switch_lock::Locked: *owned = true; return true;
    case Switch_lock::Locked_already: return true;
    default: return false;
    }
}

void Kobject_map_root::unlock_mapping(bool owned)
{
  if (owned)
    _lock.clear();
}

void Kobject_map_root::link(Capability_entry *e)
{
  Cap_link *n = e->node();
  n->next = _head;
  n->pprev = &_head;
  if (_head)
    _head->pprev = &n->next;
  _head = n;
}

void Kobject_map_root::replace(Capability_entry *from, Capability_entry *to)
{
  Cap_link *o = from->node();
  Cap_link *n = to->node();
  n->next = o->next;
  n->pprev = o->pprev;
  *n->pprev = n;
  if (n->next)
    n->next->pprev = &n->next;
  o->next = nullptr;
  o->pprev = nullptr;
  from->clear();
}

void Kobject_map_root::unlink(Cap_link *n)
{
  *n->pprev = n->next;
  if (n->next)
    n->next->pprev = n->pprev;
  n->next = nullptr;
  n->pprev = nullptr;
}

void Kobject_map_root::clear_all()
{
  while (Cap_link *n = _head)
    {
      Capability_entry *e = Capability_entry::of_node(n);
      if (e->counted())
        --_count;
      unlink(n);
      e->clear();
    }
}

bool Kobject_map_root::remove(Capability_entry *e, bool everything)
{
  if (everything || (e->counted() && _count < 2))
    clear_all();
  else
    {
      if (e->counted())
        --_count;
      unlink(e->node());
      e->clear();
    }
  return no_capabilities();
}
