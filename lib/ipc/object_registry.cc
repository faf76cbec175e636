#include "ipc/object_registry.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"

namespace Qb {

void Epiface_set::insert(Epiface *o)
{
  erase(o);
  Epiface *&head = _heads[bucket(reinterpret_cast<qb_umword_t>(o))];
  o->_next_registered = head;
  head = o;
}

void Epiface_set::erase(Epiface *o)
{
  for (Epiface **at = &_heads[bucket(reinterpret_cast<qb_umword_t>(o))]; *at; at = &(*at)->_next_registered)
    if (*at == o)
      {
        *at = o->_next_registered;
        o->_next_registered = nullptr;
        return;
      }
}

bool Epiface_set::contains(qb_umword_t addr) const
{
  for (Epiface *e = _heads[bucket(addr)]; e; e = e->_next_registered)
    if (reinterpret_cast<qb_umword_t>(e) == addr)
      return true;
  return false;
}

bool env_cap_name_matches(Tavo::Env_cap_entry const &e, char const *name, unsigned len)
{
  if (len > Tavo::Env_cap_entry::Name_len)
    return false;
  for (unsigned i = 0; i < len; ++i)
    if (e.name[i] != name[i])
      return false;
  return len == Tavo::Env_cap_entry::Name_len || e.name[len] == 0;
}

Tavo::Env_cap_entry const *find_env_cap(Tavo::Env_cap_entry const *table, char const *name)
{
  if (!table)
    return nullptr;
  unsigned len = 0;
  while (name[len])
    ++len;
  for (; !table->is_end(); ++table)
    if (env_cap_name_matches(*table, name, len))
      return table;
  return nullptr;
}

} // namespace Qb

namespace Tavo {
namespace Util {

namespace {

qb_cap_sel_t as_cap(int err) { return qb_cap_sel_t(err); }

} // namespace

Object_registry::Object_registry(Qb::Ipc_svr::Server_iface *server, qb_cap_sel_t server_thread,
                                 qb_cap_sel_t factory, Qb::Cap_alloc_iface *caps)
  : _thread(server_thread), _factory(factory), _server(server), _caps(caps)
{
  _objects.insert(&_null);
}

Qb::Epiface *Object_registry::object_of(qb_umword_t label) const
{
  qb_umword_t const addr = label & ~qb_umword_t(QB_LABEL_RIGHTS_MASK);
  // Labels 0-3 (a message to the thread itself) and foreign labels name no object.
  if (addr == 0 || !_objects.contains(addr))
    return nullptr;
  return reinterpret_cast<Qb::Epiface *>(addr);
}

int Object_registry::provide_demand(Qb::Epiface *o)
{
  if (!_server)
    return -QB_EINVAL;
  return _server->alloc_buffer_demand(o->get_buffer_demand());
}

void Object_registry::enter(Qb::Epiface *o, qb_cap_sel_t cap)
{
  o->set_server(_server, cap);
  _objects.insert(o);
}

qb_cap_sel_t Object_registry::fail_slot(qb_cap_sel_t slot, int err)
{
  unmap_cap(QB_BASE_TASK_CAP, slot, QB_UNMAP_SELF);
  _caps->free(slot);
  return as_cap(err);
}

int Object_registry::bind(qb_cap_sel_t obj, Qb::Epiface *o)
{
  if (qb_cap_is_invalid(_thread))
    return -QB_EMSGMISSARG;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_KOBJECT_OP_BIND;
  u->mr[1] = reinterpret_cast<qb_umword_t>(o);
  u->mr[2] = qb_map_item_ctl(0, 0);
  u->mr[3] = qb_fpage_obj(_thread, 0, QB_CAP_RIGHT_R).raw;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_KOBJECT, 2, 1, 0), (obj & QB_CAP_MASK) | QB_OP_CALL), u);
}

qb_cap_sel_t Object_registry::register_obj(Qb::Epiface *o)
{
  int const d = provide_demand(o);
  if (d < 0)
    return as_cap(d);
  qb_cap_sel_t const slot = _caps->alloc();
  if (qb_cap_is_invalid(slot))
    return QB_INVALID_CAP;
  Qb::Factory_create_msg m(_factory, slot, QB_FACTORY_KIND_GATE);
  m.put(reinterpret_cast<qb_umword_t>(o));
  if (!qb_cap_is_invalid(_thread))
    m.put_item(_thread, QB_CAP_RIGHTS_RWS);
  int const r = m.send();
  if (r < 0)
    return fail_slot(slot, r);
  enter(o, slot | Qb::Epiface::Managed_slot);
  return slot;
}

qb_cap_sel_t Object_registry::register_obj(Qb::Epiface *o, char const *service)
{
  Env const *e = env();
  Env_cap_entry const *entry
    = Qb::find_env_cap(e ? reinterpret_cast<Env_cap_entry const *>(e->caps) : nullptr, service);
  if (!entry)
    return as_cap(-QB_ENOENT);
  if (qb_cap_is_invalid(entry->cap))
    return entry->cap;
  return register_obj(o, entry->cap);
}

qb_cap_sel_t Object_registry::register_obj(Qb::Epiface *o, qb_cap_sel_t gate)
{
  int const d = provide_demand(o);
  if (d < 0)
    return as_cap(d);
  if (qb_cap_is_invalid(gate))
    return as_cap(-QB_EINVAL);
  if (qb_cap_is_invalid(_thread))
    return as_cap(-QB_EMSGMISSARG);
  enter(o, gate & QB_CAP_MASK);
  int const r = bind(gate, o);
  if (r < 0)
    {
      _objects.erase(o);
      o->set_server(nullptr, QB_INVALID_CAP);
      return as_cap(r);
    }
  return gate & QB_CAP_MASK;
}

qb_cap_sel_t Object_registry::register_irq_obj(Qb::Epiface *o)
{
  int const d = provide_demand(o);
  if (d < 0)
    return as_cap(d);
  qb_cap_sel_t const slot = _caps->alloc();
  if (qb_cap_is_invalid(slot))
    return QB_INVALID_CAP;
  int r;
  {
    Qb::Factory_create_msg m(_factory, slot, QB_FACTORY_KIND_IRQ_SENDER);
    r = m.send();
  }
  if (r >= 0)
    r = bind(slot, o);
  if (r < 0)
    return fail_slot(slot, r);
  enter(o, slot | Qb::Epiface::Managed_slot);
  return slot;
}

void Object_registry::unregister_obj(Qb::Epiface *o, bool unmap)
{
  if (!o || qb_cap_is_invalid(o->obj_cap_raw()))
    return;
  qb_cap_sel_t const cap = o->obj_cap();
  if (unmap)
    unmap_cap(QB_BASE_TASK_CAP, cap, QB_UNMAP_SELF);
  // Requests still queued for the object go to the null handler instead.
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_MODIFY_SENDERS;
  u->mr[1] = ~qb_umword_t(QB_LABEL_RIGHTS_MASK);
  u->mr[2] = reinterpret_cast<qb_umword_t>(o);
  u->mr[3] = ~0u;
  u->mr[4] = reinterpret_cast<qb_umword_t>(&_null);
  qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 5, 0, 0), (_thread & QB_CAP_MASK) | QB_OP_CALL);
  if (o->obj_cap_raw() & Qb::Epiface::Managed_slot)
    _caps->free(cap);
  _objects.erase(o);
  o->set_server(nullptr, QB_INVALID_CAP);
}

} // namespace Util
} // namespace Tavo
