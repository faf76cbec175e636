#pragma once
// Every object the root task serves owns one IPC gate whose label is the object's
// own address, so that a request reaches the object straight from its label. Weak
// references let another object point here without owning it; while one exists a
// second capability keeps the gate alive.
#include <stddef.h>
#include "qb/abi.h"

namespace Vum {
class Object_pool;
class Server_object;
class Name_space;
class Dataspace;
class Malloc_container;
}

namespace cxx {

// A pointer to a served object that the object clears when it goes.
class Weak_ref_base
{
  friend class Vum::Server_object;

public:
  Weak_ref_base() = default;
  Weak_ref_base(Weak_ref_base const &) = delete;
  Weak_ref_base &operator=(Weak_ref_base const &) = delete;
  ~Weak_ref_base() { reset(); }

  void set(Vum::Server_object *o);
  void reset() { set(nullptr); }
  Vum::Server_object *get() const { return _obj; }

private:
  Weak_ref_base *_next = nullptr;
  Weak_ref_base **_pprev = nullptr;
  Vum::Server_object *_obj = nullptr;
};

template<typename T>
struct Weak_ref : Weak_ref_base
{
  T *get() const { return static_cast<T *>(Weak_ref_base::get()); }
  T *operator->() const { return get(); }
};

} // namespace cxx

namespace Vum {

class Server_object
{
  friend class Object_pool;
  friend class cxx::Weak_ref_base;

public:
  Server_object() = default;
  Server_object(Server_object const &) = delete;
  virtual ~Server_object();

  // label carries the rights of the capability used in its two low bits.
  virtual qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) = 0;
  virtual char const *type_name() const = 0;
  virtual Name_space *as_name_space() { return nullptr; }
  virtual Dataspace *as_dataspace() { return nullptr; }

  // Served objects live on the heap of the allocator that made them.
  static void *operator new(size_t size, Malloc_container &heap);
  static void operator delete(void *p);
  static void operator delete(void *p, Malloc_container &) { operator delete(p); }

  qb_cap_sel_t obj_cap() const { return _gate; }
  // The gate selector without the flag bit, as handed out.
  qb_cap_sel_t cap_sel() const { return _gate & QB_CAP_MASK; }
  bool registered() const { return !qb_cap_is_invalid(_gate); }
  Server_object *next_object() const { return _next; }

  // Links o into the owner list right after this object.
  void link_after(Server_object *o);
  void unlink();
  bool in_list() const { return _pprev != nullptr; }

private:
  void clear_weak_refs();
  void weak_ref_added();
  void weak_ref_removed();

  Object_pool *_registry = nullptr;
  qb_cap_sel_t _gate = QB_INVALID_CAP;
  Server_object *_next = nullptr;
  Server_object **_pprev = nullptr;
  cxx::Weak_ref_base *_weak = nullptr;
  qb_cap_sel_t _keep_alive = QB_INVALID_CAP;
};

// Answers requests queued for an object that is gone: its address is the label
// they are given.
struct Null_handler
{
  static qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_utcb_t *u);
};
extern Null_handler null_handler;

// The meta protocol for an object of one interface (proto, its type name) with an
// optional second protocol it also speaks (0: none).
qb_msg_tag_t meta_reply(qb_msg_tag_t tag, qb_utcb_t *u, int proto, char const *name, int also = 0);

// The reply of an error number.
inline qb_msg_tag_t err_reply(long err) { return qb_msg_tag(int(err), 0, 0, 0); }

} // namespace Vum
