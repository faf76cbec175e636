#include "name_space.h"
#include <new>
#include <string.h>
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "object_pool.h"
#include "sys/invoke.h"

namespace Vum {

namespace {
Dbg const ns_dbg(Dbg::Ns, "ns");

Malloc_container &heap_of(void const *p) { return *Malloc_page::of(p)->owner; }

Text text_of(char const *s) { return Text{ s, strlen(s) }; }

// The component of name up to its first '/' (at most 252 bytes looked at).
Text component(Text name)
{
  size_t n = name.len < 252 ? name.len : 252;
  char const *slash = static_cast<char const *>(memchr(name.s, '/', n));
  return Text{ name.s, slash ? size_t(slash - name.s) : n };
}

// A name in the message: its length word at mr[at], its bytes behind it.
bool name_in_msg(qb_utcb_t *u, unsigned words, unsigned at, Text *name)
{
  if (at >= words)
    return false;
  qb_umword_t const len = u->mr[at];
  if (len == ~0u || len > (words - at - 1) * 4)
    return false;
  *name = Text{ reinterpret_cast<char const *>(&u->mr[at + 1]), len };
  return true;
}
}

int Name_space::Traits::compare(Text const &k, Entry const &e)
{
  Text n = e.name();
  size_t m = k.len < n.len ? k.len : n.len;
  int c = memcmp(k.s, n.s, m);
  if (c)
    return c;
  return k.len < n.len ? -1 : k.len > n.len ? 1 : 0;
}

Entry::~Entry()
{
  Object_pool &pool = Object_pool::get();
  if ((_flags & Owns_cap) && pool.cap_alloc().owns(_cap))
    {
      Object_pool::unmap_cap(_cap, 0x80000002);
      pool.cap_alloc().free(_cap);
    }
  heap_of(_name).free(_name);
}

qb_cap_sel_t Entry::cap() const
{
  if (is_object())
    {
      Server_object *o = _obj.get();
      return o ? o->cap_sel() : QB_INVALID_CAP;
    }
  return _cap;
}

void Entry::set_cap_copy(qb_cap_sel_t sel, bool owns)
{
  VUM_ASSERT(!filled());
  _cap = sel;
  _flags |= Filled | (owns ? unsigned(Owns_cap) : 0u);
}

void Entry::set_epiface(Server_object *o)
{
  VUM_ASSERT(!filled());
  _obj.set(o);
  _flags |= Filled | Object;
}

Name_space &Name_space::root()
{
  static Name_space *r = new (vum_alloc()) Name_space();
  return *r;
}

Name_space::~Name_space()
{
  _tree.remove_all([this](Entry *e) { destroy(e); });
}

Entry *Name_space::make_entry(Text name, unsigned flags)
{
  Malloc_container &h = heap_of(this);
  char *n = static_cast<char *>(h.alloc(name.len + 1, 1));
  if (!n)
    throw Out_of_memory();
  void *m = h.alloc(sizeof(Entry), 8);
  if (!m)
    {
      h.free(n);
      throw Out_of_memory();
    }
  memcpy(n, name.s, name.len);
  n[name.len] = 0;
  return new (m) Entry(n, name.len, flags);
}

void Name_space::destroy(Entry *e)
{
  Malloc_container &h = heap_of(e);
  e->~Entry();
  h.free(e);
}

bool Name_space::alive(Entry *e) const
{
  if (!e->filled())
    return false;
  if (e->is_object())
    return e->object() != nullptr;
  qb_cap_sel_t c = e->cap();
  return !qb_cap_is_invalid(c) && Object_pool::cap_valid(c);
}

bool Name_space::add_static_cap(char const *name, qb_cap_sel_t sel, unsigned flags)
{
  Entry *e = make_entry(text_of(name), flags | Entry::Static);
  e->set_cap_copy(sel, false);
  if (_tree.insert(e))
    return true;
  destroy(e);
  return false;
}

bool Name_space::add_static_obj(char const *name, Server_object *o, unsigned flags)
{
  Entry *e = make_entry(text_of(name), flags | Entry::Static);
  e->set_epiface(o);
  if (_tree.insert(e))
    return true;
  destroy(e);
  return false;
}

long Name_space::query(Text name, qb_utcb_t *u, unsigned *words)
{
  Text const comp = component(name);
  Entry *e = _tree.find(comp);
  if (!e)
    return -QB_ENOENT;
  if (!e->filled() || (e->is_object() && !e->object()))
    return -QB_EAGAIN;
  qb_cap_sel_t const cap = e->cap();
  if (qb_cap_is_invalid(cap) || !Object_pool::cap_valid(cap))
    {
      if (!e->is_static())
        destroy(_tree.remove(comp));
      return -QB_ENOENT;
    }
  size_t rest = 0;
  long label = 0;
  if (comp.len < name.len)
    {
      rest = name.len - comp.len - 1;
      label = 0x20;
    }
  // The map item must still fit in the message registers behind the rest.
  if (rest > 236)
    return -QB_EMSGTOOLONG;
  unsigned const f = e->flags();
  unsigned rights = QB_CAP_RIGHT_R;
  if ((f & Entry::W) && (f & Entry::R))
    rights |= QB_CAP_RIGHT_W;
  if (f & Entry::S)
    rights |= QB_CAP_RIGHT_S;
  memmove(&u->mr[2], name.s + comp.len + (rest ? 1 : 0), rest);
  u->mr[0] = 0;
  u->mr[1] = rest;
  unsigned const w = 2 + unsigned((rest + 3) / 4);
  u->mr[w] = QB_MAP_ITEM_MAP;
  u->mr[w + 1] = (cap & QB_CAP_MASK) | QB_FPAGE_OBJ | rights;
  *words = w;
  ns_dbg.printf(" result = %lx flgs=%x strg=%d\n", (unsigned long)label, rights, (f & Entry::S) ? 1 : 0);
  return label;
}

long Name_space::register_obj(unsigned flags, Text name, qb_umword_t const *item)
{
  if (name.empty() || memchr(name.s, '/', name.len) || (item && (item[0] & 0x3e) == 0x3e))
    return -QB_EINVAL;
  Entry *old = _tree.find(name);
  if (old)
    {
      if (old->is_static() || (alive(old) && !(flags & 0x200)))
        throw Element_already_exists();
    }
  Entry *e = make_entry(name, flags & 0xf);
  if (item && (item[0] & 0x3e) == 0x3c)
    {
      qb_umword_t const label = item[1];
      if (label < 4)
        {
          destroy(e);
          return -QB_EINVAL;
        }
      if (!(label & QB_CAP_RIGHT_W))
        e->clear_flags(Entry::W);
      if (!(label & QB_CAP_RIGHT_S))
        e->clear_flags(Entry::S);
      e->set_epiface(reinterpret_cast<Server_object *>(uintptr_t(label & ~3u)));
    }
  else if (item && (item[0] & 0x3e) == 0x38)
    {
      qb_cap_sel_t sel = Object_pool::get().cap_alloc().alloc();
      if (qb_cap_is_invalid(sel))
        {
          destroy(e);
          throw Out_of_memory();
        }
      qb_utcb_t *u = qb_utcb();
      u->mr[0] = 0;
      u->mr[1] = sel | 0xe8;
      u->mr[2] = Object_pool::Rcv_cap | 0x3f;
      u->mr[3] = QB_MAP_ITEM_MAP;
      u->mr[4] = Object_pool::Own_task | 0x37;
      qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0), Object_pool::Own_task | QB_OP_CALL);
      e->set_cap_copy(sel, true);
    }
  else if (item && (item[0] & 0x8))
    {
      destroy(e);
      return -QB_EINVAL;
    }
  if (old)
    destroy(_tree.remove(name));
  bool r = _tree.insert(e);
  VUM_ASSERT(r);
  return 0;
}

long Name_space::unlink(Text name)
{
  Text const comp = component(name);
  Entry *e = _tree.find(comp);
  if (!e)
    return -QB_ENOENT;
  if (e->is_static())
    return -QB_EACCESS;
  destroy(_tree.remove(comp));
  return 0;
}

qb_msg_tag_t Name_space::dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  if (proto == QB_PROTO_META)
    return meta_reply(tag, u, TAVO_PROTO_NAMESPACE, "N4Tavo9NamespaceE");
  if (proto != TAVO_PROTO_NAMESPACE)
    return err_reply(-QB_EBADPROTO);
  unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
  if (words == 0 || words + 2 * items > 63)
    return err_reply(-QB_EMSGTOOSHORT);
  bool const write = label & QB_CAP_RIGHT_W;
  Text name;
  switch (u->mr[0])
    {
    case 0:
      {
        if (!name_in_msg(u, words, 1, &name))
          return err_reply(-QB_EMSGTOOSHORT);
        unsigned w = 0;
        long r = query(name, u, &w);
        if (r < 0)
          return err_reply(r);
        return qb_msg_tag(int(r), w, 1, 0);
      }
    case 1:
      {
        if (!write)
          return err_reply(-QB_EPERM);
        if (words < 2 || !name_in_msg(u, words, 2, &name))
          return err_reply(-QB_EMSGTOOSHORT);
        // The name is still needed while the item is read: copy it out of the UTCB,
        // which the kernel calls of registration overwrite.
        char buf[256];
        memcpy(buf, name.s, name.len);
        qb_umword_t item[2] = { 0, 0 };
        if (items)
          {
            item[0] = u->mr[words];
            item[1] = u->mr[words + 1];
          }
        long r = register_obj(u->mr[1], Text{ buf, name.len }, items ? item : nullptr);
        return err_reply(r < 0 ? -QB_EINVAL : 0);
      }
    case 3:
      if (!write)
        return err_reply(-QB_EPERM);
      if (!name_in_msg(u, words, 1, &name))
        return err_reply(-QB_EMSGTOOSHORT);
      return err_reply(unlink(name));
    default:
      return err_reply(-QB_ENOSYS);
    }
}

Server_object *Name_space::resolve(Text path)
{
  if (ns_dbg.enabled())
    ns_dbg.printf("resolve '%.*s': ", int(path.len), path.s);
  Name_space *ns = this;
  Text rest = path;
  for (;;)
    {
      Text const comp = component(rest);
      ns_dbg.cprintf(" '%.*s'", int(comp.len), comp.s);
      Entry *e = ns->_tree.find(comp);
      Server_object *o = e && e->is_object() ? e->object() : nullptr;
      bool const more = comp.len < rest.len;
      if (o && !more)
        {
          ns_dbg.cprintf(": found object: %p (%s)\n", static_cast<void *>(o), o->type_name());
          return o;
        }
      if (!o || !o->as_name_space())
        {
          ns_dbg.cprintf(": resolution failed: '%.*s' remaining\n", int(rest.len), rest.s);
          return nullptr;
        }
      ns = o->as_name_space();
      rest = Text{ rest.s + comp.len + 1, rest.len - comp.len - 1 };
    }
}

void Name_space::dump(Dbg const &d, unsigned level) const
{
  _tree.for_each([&](Entry *e) {
    Text n = e->name();
    d.printf("%*s%.*s -> [C:%lx] f=%x", int(2 * level), "", int(n.len), n.s,
             (unsigned long)e->cap(), e->flags());
    if (e->is_object())
      d.cprintf(" o=%p", static_cast<void *>(e->object()));
    d.cprintf("\n");
    if (e->is_object() && e->object() && e->object()->as_name_space())
      e->object()->as_name_space()->dump(d, level + 1);
  });
}

} // namespace Vum
