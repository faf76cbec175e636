#pragma once
// Served objects: each implements one interface and is reached through an IPC gate
// (or an IRQ object) whose label is the object's own address. Every object also
// answers the meta protocol, by which a client asks what the object speaks.
#include <typeinfo>
#include "sys/sys.h"
#include "sys/type_info.h"

namespace Qb {

// Where slots for gates, IRQ objects and receive buffers come from: the counting
// allocator in most programs, the root task's own in the root task.
class Cap_alloc_iface
{
public:
  virtual qb_cap_sel_t alloc() = 0;
  virtual void free(qb_cap_sel_t cap) = 0;

protected:
  ~Cap_alloc_iface() = default;
};

namespace Ipc_svr {

class Timeout;

// What a served object may ask of the loop that serves it.
class Server_iface
{
public:
  using Demand = Type_info::Demand_t;
  virtual ~Server_iface() = default;
  // Provides the receive resources of demand: 0 or an error.
  virtual int alloc_buffer_demand(Demand const &demand) = 0;
  // The slot of receive item index, or QB_INVALID_CAP.
  virtual qb_cap_sel_t get_rcv_cap(int index) const = 0;
  // After an object kept the capability of item index: a fresh slot in its place.
  virtual int realloc_rcv_cap(int index) = 0;
  virtual int add_timeout(Timeout *t, qb_uint64_t expiry) = 0;
  virtual int remove_timeout(Timeout *t) = 0;
};

} // namespace Ipc_svr

// The root interface: no protocol, no name.
struct Kobject_iface
{
  static constexpr long Protocol = 0;
};

// The record of interface I: its protocol and mangled name (the root interface has
// no name).
template<typename I>
Type_info const *type_info_of()
{
  static Type_info const ti{ I::Protocol, 0, nullptr, I::Protocol ? typeid(I).name() : nullptr };
  return &ti;
}

class Epiface
{
public:
  // The reply tag; label -1000: send no reply.
  virtual qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) = 0;
  virtual Type_info::Demand_t get_buffer_demand() const { return Type_info::Demand_t{}; }
  virtual ~Epiface() = default;

  Ipc_svr::Server_iface *server_iface() const { return _server; }
  // The gate or IRQ object; bit 0x10 set when the registry owns its slot.
  qb_cap_sel_t obj_cap_raw() const { return _cap; }
  qb_cap_sel_t obj_cap() const { return _cap & ~qb_cap_sel_t(Managed_slot); }
  void set_server(Ipc_svr::Server_iface *s, qb_cap_sel_t cap)
  {
    _server = s;
    _cap = cap;
  }

  enum : qb_cap_sel_t { Managed_slot = 0x10 };

private:
  friend class Epiface_set;
  Ipc_svr::Server_iface *_server = nullptr;
  qb_cap_sel_t _cap = QB_INVALID_CAP;
  Epiface *_next_registered = nullptr;
};

// The meta protocol of an object whose interface is ti: the reply tag (words in u).
qb_msg_tag_t meta_dispatch(Type_info const *ti, qb_msg_tag_t tag, qb_utcb_t *u);

// An object of interface I.
template<typename I>
class Epiface_t0 : public Epiface
{
public:
  using Interface = I;
  static Type_info const *type() { return type_info_of<I>(); }
};

// An object of interface I whose class D answers I's protocol with
// `qb_msg_tag_t op_dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)`: the
// meta protocol is answered here, any other protocol with -39.
template<typename D, typename I>
class Epiface_t : public Epiface_t0<I>
{
public:
  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override
  {
    long const p = qb_msg_tag_label(tag);
    if (I::Protocol != 0 && p == I::Protocol)
      return static_cast<D *>(this)->op_dispatch(tag, label, u);
    if (p == QB_PROTO_META)
      return meta_dispatch(Epiface_t0<I>::type(), tag, u);
    return qb_msg_tag(-QB_EBADPROTO, 0, 0, 0);
  }
};

// The endpoint of an IRQ object: every message is one interrupt for D's
// `void handle_irq()`; nothing is replied.
template<typename D>
class Irqep_t : public Epiface_t0<Kobject_iface>
{
public:
  qb_msg_tag_t dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) override
  {
    static_cast<D *>(this)->handle_irq();
    return qb_msg_tag(-QB_ENOREPLY, 0, 0, 0);
  }
};

} // namespace Qb
