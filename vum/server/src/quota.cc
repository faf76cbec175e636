#include "quota.h"
#include "debug.h"
#include "errors.h"

namespace Vum {

Quota::Quota(Quota *parent, size_t limit) : _parent(parent), _limit(limit)
{
  VUM_ASSERT(!(parent && parent->_limit && !limit));
  if (parent && parent->_limit)
    {
      if (parent->_limit < limit || parent->_limit - limit < parent->_reserved)
        throw Out_of_memory();
      parent->_reserved += limit;
    }
}

Quota::~Quota()
{
  VUM_ASSERT(!_reserved && !_committed);
  // Only the parent's reservation of this limit goes: construction committed nothing.
  if (_parent && _parent->_limit)
    {
      VUM_ASSERT(_limit <= _parent->_reserved);
      _parent->_reserved -= _limit;
    }
}

bool Quota::reserve(size_t s)
{
  if (!_limit)
    return true;
  if (s > _limit || _reserved > _limit - s)
    return false;
  _reserved += s;
  for (Quota *q = this; q; q = q->_parent)
    if (q->_limit)
      q->_committed += s;
  return true;
}

void Quota::relinquish(size_t s)
{
  if (!_limit)
    return;
  VUM_ASSERT(s <= _reserved);
  _reserved -= s;
  for (Quota *q = this; q; q = q->_parent)
    if (q->_limit)
      q->_committed -= s;
}

} // namespace Vum
