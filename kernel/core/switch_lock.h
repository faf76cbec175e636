#pragma once
// The kernel's lock for long operations on kernel objects (mapping, capability-list
// changes, an object's existence). Holders run preemptibly with interrupts enabled;
// a thread that finds the lock taken helps the owner instead of spinning. A lock can
// be invalidated when its object goes away.
//
// One word: the owning context (4 KiB-aligned, so bits 1-31) and bit 0 = invalid.
#include "platform/types.h"

class Context;

class Switch_lock
{
public:
  enum Status : Mword { Locked = 0, Locked_already = 1, Invalid = 2 };
  typedef Mword Word;

  constexpr Switch_lock() = default;

  Status lock();                 // by the current context
  void clear();                  // by the owner that got Locked
  void invalidate();
  void wait_free();              // after invalidate: until no owner is left

  bool valid() const { return !(__atomic_load_n(&_word, __ATOMIC_RELAXED) & 1); }
  Context *lock_owner() const
  { return reinterpret_cast<Context *>(__atomic_load_n(&_word, __ATOMIC_RELAXED) & ~Mword(1)); }

private:
  Word _word = 0;
};
