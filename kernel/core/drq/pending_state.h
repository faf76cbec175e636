#pragma once
// A state change that another CPU posts for a context and its home CPU applies:
// the state becomes (state & ~del) | add. A byte lock (bit 1) guards the two masks
// and nothing else. The layout (lock byte, add word, delete word) is the context's.
#include "platform/byte_spin_lock.h"
#include "platform/types.h"

class Pending_state
{
public:
  constexpr Pending_state() = default;

  // Merges a change into the one already posted: the later request for a bit wins.
  void post(Mword add, Mword del)
  {
    Byte_spin_guard g(_lock);
    _add = (_add | add) & ~del;
    _del = (_del | del) & ~add;
  }

  // Without the lock: whether a change may be posted.
  bool posted() const
  { return __atomic_load_n(&_add, __ATOMIC_RELAXED) | __atomic_load_n(&_del, __ATOMIC_RELAXED); }

  // Hands out and clears the posted change; false when there is none.
  bool take(Mword *add, Mword *del)
  {
    Byte_spin_guard g(_lock);
    return take_locked(add, del);
  }

  // The same with the lock already held (by lock()).
  bool take_locked(Mword *add, Mword *del)
  {
    *add = _add;
    *del = _del;
    _add = _del = 0;
    return *add | *del;
  }

  Byte_spin_lock &lock() { return _lock; }
  Mword add_mask() const { return _add; }
  Mword del_mask() const { return _del; }

private:
  Byte_spin_lock _lock;
  Mword _add = 0;
  Mword _del = 0;
};
