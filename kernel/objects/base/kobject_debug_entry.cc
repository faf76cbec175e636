#include "objects/base/kobject_debug_entry.h"
#include "platform/byte_spin_lock.h"

namespace {

// The global list: circular, with a head that belongs to no object. The lock
// guards the links and the id counter; lookups read without it.
Kobject_debug_link list_head = { &list_head, &list_head };
Mword next_id;
Byte_spin_lock list_lock;

// The links sit right behind the entry's interface pointer.
enum : Mword { Link_offset = sizeof(void *) };

} // namespace

Kobject_debug_entry *Kobject_debug_entry::of_link(Kobject_debug_link *l)
{
  if (l == &list_head)
    return nullptr;
  return reinterpret_cast<Kobject_debug_entry *>(reinterpret_cast<char *>(l) - Link_offset);
}

void Kobject_debug_entry::register_entry()
{
  Byte_spin_guard g(list_lock);
  _id = next_id++;
  _link.next = &list_head;
  _link.prev = list_head.prev;
  list_head.prev->next = &_link;
  list_head.prev = &_link;
}

Kobject_debug_entry::~Kobject_debug_entry()
{
  // Objects leave in their kernel-object destructor; this covers entries that
  // never got that far.
  unregister();
}

void Kobject_debug_entry::unregister()
{
  {
    Byte_spin_guard g(list_lock);
    if (_link.next)
      {
        _link.prev->next = _link.next;
        _link.next->prev = _link.prev;
        _link.next = nullptr;
        _link.prev = nullptr;
      }
  }
  while (Kobject_dbg_extension *x = _extensions)
    delete x;   // unlinks itself
}

Kobject_debug_entry *Kobject_debug_entry::first() { return of_link(list_head.next); }

Kobject_debug_entry *Kobject_debug_entry::next() const
{ return _link.next ? of_link(_link.next) : nullptr; }

Kobject_dbg_extension *Kobject_debug_entry::find_extension(void const *kind) const
{
  for (Kobject_dbg_extension *x = _extensions; x; x = x->next())
    if (x->kind() == kind)
      return x;
  return nullptr;
}

Kobject_debug_entry *Kobject_debug_entry::find_by_address(Address a)
{
  for (Kobject_debug_entry *e = first(); e; e = e->next())
    {
      Kobject_dyn_type t = e->dyn_type();
      Address start = reinterpret_cast<Address>(t.start);
      if (a >= start && a - start < t.type->size)
        return e;
    }
  return nullptr;
}

Mword Kobject_debug_entry::id_of_address(Address a)
{
  Kobject_debug_entry *e = find_by_address(a);
  return e ? e->dbg_id() : ~Mword(0);
}

bool Kobject_debug_entry::is_kobject_address(Address a) { return find_by_address(a) != nullptr; }

Kobject_debug_entry *Kobject_debug_entry::find_by_id(Mword id)
{
  for (Kobject_debug_entry *e = first(); e; e = e->next())
    if (e->dbg_id() == id)
      return e;
  return nullptr;
}

Kobject_dbg_extension::~Kobject_dbg_extension() { detach(); }

void Kobject_dbg_extension::attach(Kobject_debug_entry *e)
{
  detach();
  _next = e->_extensions;
  _pprev = &e->_extensions;
  if (_next)
    _next->_pprev = &_next;
  e->_extensions = this;
}

void Kobject_dbg_extension::detach()
{
  if (!_pprev)
    return;
  *_pprev = _next;
  if (_next)
    _next->_pprev = _pprev;
  _next = nullptr;
  _pprev = nullptr;
}
