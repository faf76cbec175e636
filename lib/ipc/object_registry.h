#pragma once
// Registration of served objects: creating or binding their gates and IRQ objects
// so that requests reach the serving thread labelled with the object's address, and
// the set of objects registered, which is all the loop will dispatch to.
#include "ipc/epiface.h"
#include "qb/start_records.h"

namespace Qb {

// The objects registered with one registry, by address.
class Epiface_set
{
public:
  enum : unsigned { Buckets = 64 };
  void insert(Epiface *o);
  void erase(Epiface *o);
  bool contains(qb_umword_t addr) const;

private:
  static unsigned bucket(qb_umword_t addr) { return (addr >> 4) % Buckets; }
  Epiface *_heads[Buckets] = {};
};

// The service-name rule of the initial-capability table: at most 16 bytes, equal to
// the entry's name up to the entry's NUL (or all 16 bytes).
bool env_cap_name_matches(Tavo::Env_cap_entry const &e, char const *name, unsigned len);
// The entry named name in table (ended by the flags word -1), or null.
Tavo::Env_cap_entry const *find_env_cap(Tavo::Env_cap_entry const *table, char const *name);

} // namespace Qb

namespace Tavo {
namespace Util {

class Object_registry
{
public:
  // Requests still queued for an unregistered object end here: it answers the meta
  // protocol of the root interface and -39 to everything else.
  class Null_handler : public Qb::Epiface_t<Null_handler, Qb::Kobject_iface>
  {
  public:
    qb_msg_tag_t op_dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *)
    { return qb_msg_tag(-QB_EBADPROTO, 0, 0, 0); }
  };

  Object_registry(Qb::Ipc_svr::Server_iface *server, qb_cap_sel_t server_thread,
                  qb_cap_sel_t factory, Qb::Cap_alloc_iface *caps);
  virtual ~Object_registry() = default;

  // Each answers the capability or a negative error number (an invalid selector).
  virtual qb_cap_sel_t register_obj(Qb::Epiface *o, char const *service);
  virtual qb_cap_sel_t register_obj(Qb::Epiface *o);
  virtual qb_cap_sel_t register_irq_obj(Qb::Epiface *o);
  virtual qb_cap_sel_t register_obj(Qb::Epiface *o, qb_cap_sel_t gate);
  virtual void unregister_obj(Qb::Epiface *o, bool unmap = true);

  // The object the loop may dispatch a received label to, or null.
  Qb::Epiface *object_of(qb_umword_t label) const;
  Null_handler *null_handler() { return &_null; }
  qb_cap_sel_t server_thread() const { return _thread; }

private:
  int provide_demand(Qb::Epiface *o);
  int bind(qb_cap_sel_t obj, Qb::Epiface *o);
  qb_cap_sel_t fail_slot(qb_cap_sel_t slot, int err);
  void enter(Qb::Epiface *o, qb_cap_sel_t cap);

  qb_cap_sel_t _thread;
  qb_cap_sel_t _factory;
  Qb::Ipc_svr::Server_iface *_server;
  Null_handler _null;
  Qb::Cap_alloc_iface *_caps;
  Qb::Epiface_set _objects;
};

} // namespace Util
} // namespace Tavo
