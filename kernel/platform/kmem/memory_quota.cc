#include "platform/kmem/memory_quota.h"

Memory_quota *Memory_quota::_root;

Memory_quota::~Memory_quota() {}

void Memory_quota::construct_root(Memory_quota *q)
{
  q->_parent = nullptr;
  q->_current = 0;
  q->_limit = 0;
  _root = q;
}

bool Memory_quota::alloc(Mword size)
{
  if (size & Deleted)
    return false;

  Mword cur = current_word();
  // A deleted quota refuses even without a limit: nothing new may be charged to a
  // holder that is going away.
  if (cur & Deleted)
    return false;
  if (_limit == 0)
    return true;

  for (;;)
    {
      if (cur & Deleted)
        return false;
      // Bit 31 is the deleted mark, so no limit lets a charge reach it.
      Unsigned64 next = Unsigned64(cur) + size;
      if (next > _limit || next >= Deleted)
        return false;
      if (__atomic_compare_exchange_n(&_current, &cur, cur + size, true, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED))
        return true;
    }
}

void Memory_quota::free(Mword size)
{
  if (_limit == 0)
    return;
  Mword cur = current_word();
  while (!__atomic_compare_exchange_n(&_current, &cur, cur - size, true, __ATOMIC_ACQ_REL,
                                      __ATOMIC_RELAXED))
    ;
  if (cur - size == Deleted)
    release();
}

bool Memory_quota::set_deleted()
{
  Mword old = __atomic_fetch_or(&_current, Mword(Deleted), __ATOMIC_ACQ_REL);
  return (old & ~Mword(Deleted)) == 0;
}
