#pragma once
// The objects the runtime serves answer by protocol number: each keeps a table of
// handlers, one a protocol, which the object fills at construction and a later part
// of the runtime may extend or replace (a thread's signal handler taking over page
// faults, say). The meta protocol is answered from the object's type record; any
// protocol without a handler gets -39.
#include "ipc/epiface.h"
#include "qb/err.h"
#include "qb/protocols.h"

namespace Itas {

template<typename D>
class Protocol_table
{
public:
  using Handler = qb_msg_tag_t (D::*)(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);
  enum : unsigned { Max = 8 };

  // Sets (or replaces) the handler of proto; false when the table is full.
  bool set(long proto, Handler h)
  {
    for (unsigned i = 0; i < _n; ++i)
      if (_e[i].proto == proto)
        {
          _e[i].h = h;
          return true;
        }
    if (_n == Max)
      return false;
    _e[_n++] = Entry{ proto, h };
    return true;
  }

  Handler find(long proto) const
  {
    for (unsigned i = 0; i < _n; ++i)
      if (_e[i].proto == proto)
        return _e[i].h;
    return nullptr;
  }

private:
  struct Entry
  {
    long proto;
    Handler h;
  };
  Entry _e[Max] = {};
  unsigned _n = 0;
};

// A served object of class D whose requests go through its protocol table.
template<typename D>
class Served_object : public Qb::Epiface
{
public:
  explicit Served_object(Qb::Type_info const *type) : _type(type) {}

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override
  {
    long const proto = qb_msg_tag_label(tag);
    if (auto h = _protocols.find(proto))
      return (static_cast<D *>(this)->*h)(tag, label, u);
    if (proto == QB_PROTO_META)
      return Qb::meta_dispatch(_type, tag, u);
    return qb_msg_tag(-QB_EBADPROTO, 0, 0, 0);
  }

  Protocol_table<D> &protocols() { return _protocols; }

private:
  Qb::Type_info const *_type;
  Protocol_table<D> _protocols;
};

} // namespace Itas
