#pragma once
// A one-byte spin lock (bit 1 = held), taken with IRQs and FIQs masked so that the
// holder is never interrupted on its own CPU (interrupt paths take the same locks).
// Waiters sleep in WFE and the release wakes them with SEV.
#include "platform/proc.h"

class Byte_spin_lock
{
public:
  enum : uint8_t { Locked = 0x2 };

  constexpr Byte_spin_lock() = default;

  // Returns the interrupt state to hand back to unlock.
  Proc::Status lock()
  {
    Proc::Status s = Proc::cli_save();
    while (__atomic_fetch_or(&_v, Locked, __ATOMIC_ACQUIRE) & Locked)
      Proc::wfe();
    return s;
  }

  void unlock(Proc::Status s)
  {
    // The release ordering puts the barrier before the store that frees the lock, so
    // everything written under the lock is visible first.
    __atomic_fetch_and(&_v, uint8_t(~Locked), __ATOMIC_RELEASE);
    Proc::sev();
    Proc::sti_restore(s);
  }

  bool is_locked() const { return __atomic_load_n(&_v, __ATOMIC_RELAXED) & Locked; }

private:
  uint8_t _v = 0;
};

// Holds a Byte_spin_lock for the guard's scope.
class Byte_spin_guard
{
public:
  explicit Byte_spin_guard(Byte_spin_lock &l) : _l(l), _s(l.lock()) {}
  ~Byte_spin_guard() { _l.unlock(_s); }
  Byte_spin_guard(Byte_spin_guard const &) = delete;
  Byte_spin_guard &operator=(Byte_spin_guard const &) = delete;

private:
  Byte_spin_lock &_l;
  Proc::Status _s;
};
