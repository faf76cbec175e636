#pragma once
// A locked queue: one head word holding the address of the first item, with bit 1
// of it as the spin lock, and the items in a circular doubly linked ring. Every
// context and every CPU carries its own queues and items, so queueing never
// allocates. The lock is taken with interrupts masked and waiters sleep in WFE.
#include "platform/panic.h"
#include "platform/proc.h"
#include "platform/types.h"

class Queue;

class Queue_item
{
public:
  constexpr Queue_item() = default;
  Queue_item(Queue_item const &) = delete;
  Queue_item &operator=(Queue_item const &) = delete;

  // An item is queued exactly when it has a successor (itself when alone).
  bool queued() const { return __atomic_load_n(&_next, __ATOMIC_RELAXED) != nullptr; }
  Queue *queue() const { return _q; }

private:
  friend class Queue;
  Queue_item *_next = nullptr;
  Queue_item *_prev = nullptr;
  Queue *_q = nullptr;
};

class Queue
{
public:
  enum : Mword { Lock_bit = 0x2 };

  constexpr Queue() = default;
  Queue(Queue const &) = delete;
  Queue &operator=(Queue const &) = delete;

  // Masks interrupts and takes the lock; hands back the interrupt state for unlock.
  Proc::Status lock()
  {
    Proc::Status s = Proc::cli_save();
    while (__atomic_fetch_or(&_head, Mword(Lock_bit), __ATOMIC_ACQUIRE) & Lock_bit)
      Proc::wfe();
    return s;
  }

  void unlock(Proc::Status s)
  {
    __atomic_fetch_and(&_head, ~Mword(Lock_bit), __ATOMIC_RELEASE);
    Proc::sev();
    Proc::sti_restore(s);
  }

  bool is_locked() const { return __atomic_load_n(&_head, __ATOMIC_RELAXED) & Lock_bit; }

  // Without the lock this is a hint that the holder may change at once.
  bool empty() const { return !first(); }
  Queue_item *first() const
  { return reinterpret_cast<Queue_item *>(__atomic_load_n(&_head, __ATOMIC_ACQUIRE) & ~Mword(Lock_bit)); }

  // Appends i at the tail; the lock must be held. True when the queue was empty.
  bool enqueue(Queue_item *i)
  {
    check_locked();
    if (__builtin_expect(!(i && !i->queued()), 0))
      assert_fail("i && !i->queued()", __FILE__, __LINE__, __builtin_return_address(0));
    i->_q = this;
    Queue_item *f = first();
    if (!f)
      {
        i->_prev = i;
        set_first(i);
        __atomic_store_n(&i->_next, i, __ATOMIC_RELEASE);
        return true;
      }
    Queue_item *last = f->_prev;
    i->_prev = last;
    f->_prev = i;
    last->_next = i;
    __atomic_store_n(&i->_next, f, __ATOMIC_RELEASE);
    return false;
  }

  // Takes i out; the lock must be held. False (and nothing changed) when i is
  // queued in another queue.
  bool dequeue(Queue_item *i)
  {
    check_locked();
    if (__builtin_expect(!i->queued(), 0))
      assert_fail("i->queued()", __FILE__, __LINE__, __builtin_return_address(0));
    if (i->_q != this)
      return false;
    if (i->_next == i)
      set_first(nullptr);
    else
      {
        i->_prev->_next = i->_next;
        i->_next->_prev = i->_prev;
        if (first() == i)
          set_first(i->_next);
      }
    i->_prev = nullptr;
    i->_q = nullptr;
    __atomic_store_n(&i->_next, nullptr, __ATOMIC_RELEASE);
    return true;
  }

private:
  void check_locked() const
  {
    if (__builtin_expect(!is_locked(), 0))
      assert_fail("_m.head().test()", __FILE__, __LINE__, __builtin_return_address(0));
  }

  // The lock bit stays set: only the holder writes the address part.
  void set_first(Queue_item *i)
  { __atomic_store_n(&_head, reinterpret_cast<Mword>(i) | Lock_bit, __ATOMIC_RELEASE); }

  Mword _head = 0;
};

// Holds a queue's lock for the guard's scope.
class Queue_guard
{
public:
  explicit Queue_guard(Queue &q) : _q(q), _s(q.lock()) {}
  ~Queue_guard() { _q.unlock(_s); }
  Queue_guard(Queue_guard const &) = delete;
  Queue_guard &operator=(Queue_guard const &) = delete;

private:
  Queue &_q;
  Proc::Status _s;
};
