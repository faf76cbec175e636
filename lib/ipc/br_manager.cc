#include "ipc/br_manager.h"

namespace Qb {
namespace Ipc_svr {

void Timeout_queue::add(Timeout *t, qb_uint64_t expiry)
{
  if (t->is_queued())
    remove(t);
  t->_expiry = expiry;
  Timeout **at = &_head;
  while (*at && (*at)->_expiry < expiry)
    at = &(*at)->_next;
  t->_next = *at;
  if (t->_next)
    t->_next->_prev = &t->_next;
  t->_prev = at;
  *at = t;
}

void Timeout_queue::remove(Timeout *t)
{
  if (!t->is_queued())
    return;
  *t->_prev = t->_next;
  if (t->_next)
    t->_next->_prev = t->_prev;
  t->_next = nullptr;
  t->_prev = nullptr;
}

void Timeout_queue::run_due(qb_uint64_t now)
{
  while (first_due(now))
    {
      Timeout *t = _head;
      remove(t);
      t->expired();
    }
}

} // namespace Ipc_svr
} // namespace Qb

namespace Tavo {
namespace Util {

Br_manager::~Br_manager()
{
  for (unsigned i = 0; i < _num; ++i)
    _caps->free(_items[i] & QB_CAP_MASK);
}

int Br_manager::alloc_buffer_demand(Demand const &d)
{
  if (d.mem || d.ports)
    return -QB_EINVAL;
  if (d.caps > Max_items)
    return -QB_ERANGE;
  while (_num < d.caps)
    {
      qb_cap_sel_t const c = _caps->alloc();
      if (qb_cap_is_invalid(c))
        return -QB_ENOMEM;
      _items[_num++] = qb_rcv_buffer_cap(c, Item_flags);
      _items[_num] = 0;
    }
  return 0;
}

qb_cap_sel_t Br_manager::get_rcv_cap(int index) const
{
  if (index < 0 || unsigned(index) >= _num)
    return QB_INVALID_CAP;
  return _items[index] & QB_CAP_MASK;
}

int Br_manager::realloc_rcv_cap(int index)
{
  if (index < 0 || unsigned(index) >= _num)
    return -QB_EINVAL;
  qb_cap_sel_t const c = _caps->alloc();
  if (qb_cap_is_invalid(c))
    return -QB_ENOMEM;
  _items[index] = qb_rcv_buffer_cap(c, Item_flags);
  return 0;
}

void Br_manager::setup_wait(qb_utcb_t *u) const
{
  u->buf_desc = 0;
  for (unsigned i = 0; i <= _num; ++i)
    u->br[i] = _items[i];
}

} // namespace Util
} // namespace Tavo
