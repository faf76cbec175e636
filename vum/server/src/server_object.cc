#include "server_object.h"
#include "errors.h"
#include "heap.h"
#include "object_pool.h"
#include "sys/invoke.h"

namespace Vum {

void *Server_object::operator new(size_t size, Malloc_container &heap)
{
  void *p = heap.alloc(size, 8);
  if (!p)
    throw Out_of_memory();
  return p;
}

void Server_object::operator delete(void *p)
{
  if (p)
    Malloc_page::of(p)->owner->free(p);
}

}

namespace cxx {

void Weak_ref_base::set(Vum::Server_object *o)
{
  if (_obj == o)
    return;
  if (_obj)
    {
      *_pprev = _next;
      if (_next)
        _next->_pprev = _pprev;
      _next = nullptr;
      _pprev = nullptr;
      Vum::Server_object *old = _obj;
      _obj = nullptr;
      old->weak_ref_removed();
    }
  if (!o)
    return;
  bool const first = !o->_weak;
  _obj = o;
  _next = o->_weak;
  if (_next)
    _next->_pprev = &_next;
  _pprev = &o->_weak;
  o->_weak = this;
  if (first)
    o->weak_ref_added();
}

} // namespace cxx

namespace Vum {

void Server_object::weak_ref_added()
{
  if (!_registry || qb_cap_is_invalid(_gate))
    return;
  qb_cap_sel_t k = _registry->cap_alloc().alloc();
  if (qb_cap_is_invalid(k))
    return;
  // A second, counted capability to the own gate in the own task.
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;
  u->mr[1] = k | 0xe8;
  u->mr[2] = (_gate & QB_CAP_MASK) | 0x3f;
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = Object_pool::Own_task | 0x37;
  qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0), Object_pool::Own_task | QB_OP_CALL);
  _keep_alive = k;
}

void Server_object::weak_ref_removed()
{
  if (_weak || qb_cap_is_invalid(_keep_alive))
    return;
  Object_pool::unmap_cap(_keep_alive, 0x80000002);
  if (_registry)
    _registry->cap_alloc().free(_keep_alive);
  _keep_alive = QB_INVALID_CAP;
}

void Server_object::clear_weak_refs()
{
  while (cxx::Weak_ref_base *w = _weak)
    {
      _weak = w->_next;
      if (_weak)
        _weak->_pprev = &_weak;
      w->_next = nullptr;
      w->_pprev = nullptr;
      w->_obj = nullptr;
    }
}

Server_object::~Server_object()
{
  clear_weak_refs();
  Cap_alloc *caps = _registry ? &_registry->cap_alloc() : nullptr;
  if (!qb_cap_is_invalid(_keep_alive) && caps && caps->owns(_keep_alive))
    {
      Object_pool::unmap_cap(_keep_alive, 0x80000002);
      caps->free(_keep_alive);
    }
  _keep_alive = QB_INVALID_CAP;
  if (!qb_cap_is_invalid(_gate))
    {
      if (caps && caps->owns(_gate))
        {
          Object_pool::unmap_cap(_gate, 0xc0000002);
          caps->free(_gate & QB_CAP_MASK);
        }
      // Requests still queued for this object go to the null handler.
      qb_utcb_t *u = qb_utcb();
      u->mr[0] = 6;
      u->mr[1] = 0xfffffffc;
      u->mr[2] = qb_umword_t(uintptr_t(this));
      u->mr[3] = 0xffffffff;
      u->mr[4] = qb_umword_t(uintptr_t(&null_handler));
      qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 5, 0, 0), Object_pool::Thread | QB_OP_CALL);
      _gate = QB_INVALID_CAP;
    }
  clear_weak_refs();
  unlink();
}

void Server_object::link_after(Server_object *o)
{
  o->_next = _next;
  if (_next)
    _next->_pprev = &o->_next;
  o->_pprev = &_next;
  _next = o;
}

void Server_object::unlink()
{
  if (!_pprev)
    return;
  *_pprev = _next;
  if (_next)
    _next->_pprev = _pprev;
  _next = nullptr;
  _pprev = nullptr;
}

Null_handler null_handler;

qb_msg_tag_t Null_handler::dispatch(qb_msg_tag_t tag, qb_utcb_t *u)
{
  if (qb_msg_tag_label(tag) == QB_PROTO_META)
    return meta_reply(tag, u, 0, nullptr);
  return err_reply(-QB_EBADPROTO);
}

qb_msg_tag_t meta_reply(qb_msg_tag_t tag, qb_utcb_t *u, int proto, char const *name, int also)
{
  unsigned const words = qb_msg_tag_words(tag), size = words + 2 * qb_msg_tag_items(tag);
  if (words == 0 || size >= 64)
    return err_reply(-QB_EMSGTOOSHORT);
  switch (u->mr[0])
    {
    case 0:
      return qb_msg_tag(1, 0, 0, 0);
    case 1:
      {
        if (words < 2)
          return err_reply(-QB_EMSGTOOSHORT);
        if (u->mr[1] != 0)
          return err_reply(-QB_ERANGE);
        u->mr[0] = qb_umword_t(proto);
        if (!name)
          {
            u->mr[1] = 244;
            return qb_msg_tag(0, 2, 0, 0);
          }
        unsigned n = 0;
        char *dst = reinterpret_cast<char *>(&u->mr[2]);
        while (name[n] && n < 243)
          {
            dst[n] = name[n];
            ++n;
          }
        dst[n++] = 0;
        u->mr[1] = n;
        return qb_msg_tag(0, 2 + (n + 3) / 4, 0, 0);
      }
    case 2:
      {
        if (words < 2)
          return err_reply(-QB_EMSGTOOSHORT);
        int const p = int(u->mr[1]);
        return qb_msg_tag(p != 0 && (p == proto || p == also), 0, 0, 0);
      }
    default:
      return err_reply(-QB_ENOSYS);
    }
}

} // namespace Vum
