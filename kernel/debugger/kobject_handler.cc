#include "debugger/kobject_handler.h"
#include "debugger/string_buffer.h"
#include "objects/base/kobject_helper.h"
#include "qb/err.h"

namespace {
constinit Telv_kobject_registry kernel_registry;
}

Telv_kobject_registry &Telv_kobject_registry::kernel() { return kernel_registry; }

void Telv_kobject_registry::add(Telv_kobject_handler *h)
{
  Telv_kobject_handler **&tail = h->type() ? _typed_tail : _generic_tail;
  h->_next = nullptr;
  *tail = h;
  tail = &h->_next;
}

bool Telv_kobject::is_a(Kobject_debug_entry const *o, Kobject_type_info const *t)
{
  Kobject_dyn_type d = o->dyn_type();
  Mword off;
  return d.type == t || kobject_dyn_cast(d.type, t, 0, &off);
}

Telv_kobject_handler *Telv_kobject_registry::find(Kobject_debug_entry const *o) const
{
  for (Telv_kobject_handler *h = _typed; h; h = h->next())
    if (Telv_kobject::is_a(o, h->type()))
      return h;
  return nullptr;
}

namespace {

void add_summary(Telv_kobject_handler *h, String_buffer *text, String_buffer *hints, bool dense,
                 Kobject_debug_entry *o)
{
  if (text)
    h->print_summary(*text, o, dense);
  if (hints)
    if (char const *k = h->key_hint(o))
      hints->printf(" %s", k);
}

} // namespace

void Telv_kobject_registry::summary_line(String_buffer *text, String_buffer *hints, bool dense,
                                         Kobject_debug_entry *o) const
{
  if (text)
    text->printf(dense ? "%lx %lx [%-*s]" : "%8lx %08lx [%-*s]",
                 static_cast<unsigned long>(o->dbg_id()),
                 static_cast<unsigned long>(reinterpret_cast<Address>(o->dyn_type().start)), 0,
                 Telv_kobject::type_name(o));
  for (Telv_kobject_handler *h = _generic; h; h = h->next())
    add_summary(h, text, hints, dense, o);
  if (Telv_kobject_handler *h = find(o))
    add_summary(h, text, hints, dense, o);
}

qb_msg_tag_t Telv_kobject_registry::dispatch(Kobject_debug_entry *o, qb_msg_tag_t tag,
                                             qb_utcb_t *in, qb_utcb_t *out) const
{
  if (!o)
    return Kobject_invoke::error(QB_EINVAL);
  in->mr[0] &= 0xff;
  qb_msg_tag_t reply;
  if (Telv_kobject_handler *h = find(o))
    if (h->serve_request(o, tag, in, out, &reply))
      return reply;
  for (Telv_kobject_handler *h = _generic; h; h = h->next())
    if (h->serve_request(o, tag, in, out, &reply))
      return reply;
  return Kobject_invoke::error(QB_ENOSYS);
}

int Telv_kobject_registry::offer_key(Kobject_debug_entry *o, int key) const
{
  int r = 0;
  for (Telv_kobject_handler *h = _generic; h; h = h->next())
    r |= h->on_key(o, key);
  if (Telv_kobject_handler *h = find(o))
    r |= h->on_key(o, key);
  return r;
}

Kobject_debug_entry *Telv_kobject_registry::linked_object(Kobject_debug_entry *o) const
{
  Telv_kobject_handler *h = find(o);
  Kobject_debug_entry *l = h ? h->linked_object(o) : nullptr;
  return l ? l : o;
}

// Modes added before the head hang after it in the same order.
void Telv_kobject_registry::set_head_filter(Telv_object_filter *f)
{
  f->next = _filters;
  _filters = _head = f;
}

void Telv_kobject_registry::add_filter(Telv_object_filter *f)
{
  Telv_object_filter **at = _head ? &_head->next : &_filters;
  f->next = *at;
  *at = f;
}

Telv_object_filter *Telv_kobject_registry::next_filter(Telv_object_filter const *f) const
{
  return f && f->next ? f->next : _filters;
}
