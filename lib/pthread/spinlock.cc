// The internal locks. Every status change is a compare-and-swap with full barriers;
// waiting always goes through the waiter's own semaphore, so a restart that comes
// before the suspend is kept.
#include "internal.h"

#include <climits>

namespace {

bool cas(volatile long *word, long expected, long desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

long load(volatile long *word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

Pt_descr as_descr(long status) { return reinterpret_cast<Pt_descr>(status & ~1L); }

constexpr int Max_spin = 100;

// Adaptive spinning: tries to set bit 0 a number of times steered by the lock's spin
// count, and tunes the count to how long the lock took to come free.
bool spin_for(Pt_fastlock *lock) {
  int spin = lock->__spinlock;
  if (spin < -4) {
    lock->__spinlock = spin + (0 - spin) / 8;
    return false;
  }
  int attempts = 2 * (spin + 5);
  if (attempts > Max_spin)
    attempts = Max_spin;
  for (int k = 0; k < attempts; ++k) {
    long old = load(&lock->__status);
    if (!(old & 1) && cas(&lock->__status, old, old | 1)) {
      if (k > 0)
        lock->__spinlock = spin + (k - spin) / 8;
      return true;
    }
  }
  lock->__spinlock = spin + (attempts - spin) / 8;
  return false;
}

// Gives back the wake-ups that were meant for someone else's wait.
void give_back(Pt_descr self, int spurious) {
  while (spurious-- > 0)
    pt_restart(self);
}

}  // namespace

int pt_initialized = 0;

void pt_acquire_global(volatile int *word) {
  int failures = 0;
  while (__atomic_exchange_n(word, 1, __ATOMIC_SEQ_CST) != 0) {
    if (failures < 50) {
      ++failures;
      pt_yield();
      continue;
    }
    pt_nanosleep(2000001);
    if (__atomic_exchange_n(word, 1, __ATOMIC_SEQ_CST) == 0)
      return;
    failures = 1;
    pt_yield();
  }
}

void pt_release_global(volatile int *word) { __atomic_store_n(word, 0, __ATOMIC_SEQ_CST); }

int pt_trylock(Pt_fastlock *lock) { return cas(&lock->__status, 0, 1) ? 0 : 16; }

void pt_lock(Pt_fastlock *lock, Pt_descr self) {
  if (cas(&lock->__status, 0, 1))
    return;
  if (pt_initialized && spin_for(lock))
    return;
  int spurious = 0;
  for (;;) {
    long old, desired;
    bool seized;
    do {
      old = load(&lock->__status);
      seized = !(old & 1);
      if (seized) {
        desired = old | 1;
      } else {
        if (!self)
          self = pt_self();
        self->p_nextlock = reinterpret_cast<Pt_descr>(old);
        desired = reinterpret_cast<long>(self) | 1;
      }
    } while (!cas(&lock->__status, old, desired));
    if (seized)
      break;
    // Queued: wait until an unlocker took us off the list (it clears our link).
    for (;;) {
      pt_suspend(self);
      if (__atomic_load_n(&self->p_nextlock, __ATOMIC_SEQ_CST) == nullptr)
        break;
      ++spurious;
    }
  }
  give_back(self, spurious);
}

void pt_unlock(Pt_fastlock *lock) {
  for (;;) {
    long old = load(&lock->__status);
    if (old == 0 || old == 1) {
      if (cas(&lock->__status, old, 0))
        return;
      continue;
    }
    // The waiter of the highest priority; among equals the one nearest the list's end,
    // which has waited longest (waiters are pushed at the head).
    Pt_descr *link = nullptr, *best_link = nullptr;
    Pt_descr th = as_descr(old), best = nullptr;
    int best_prio = INT_MIN;
    while (th) {
      if (th->p_priority >= best_prio) {
        best_prio = th->p_priority;
        best = th;
        best_link = link;
      }
      link = &th->p_nextlock;
      th = as_descr(reinterpret_cast<long>(th->p_nextlock));
    }
    if (!best_link) {
      // The head: the status moves to its successor, with bit 0 clear.
      if (!cas(&lock->__status, old, reinterpret_cast<long>(best->p_nextlock) & ~1L))
        continue;
    } else {
      *best_link = best->p_nextlock;
      long cur;
      do
        cur = load(&lock->__status);
      while (!cas(&lock->__status, cur, cur & ~1L));
    }
    __atomic_store_n(&best->p_nextlock, nullptr, __ATOMIC_SEQ_CST);
    pt_restart(best);
    return;
  }
}

// The wait-node lock: waiters push a node on their own stack; the status is 1 when
// held without waiters, else the first node's address with bit 0 set; the list ends
// with the value 1. An unlocker takes its pick under the global lock.
namespace {

struct Wait_node {
  long next;
  Pt_descr thr;
  volatile int taken;
};

volatile int alt_global;

Wait_node *as_node(long status) { return reinterpret_cast<Wait_node *>(status & ~1L); }

}  // namespace

void pt_alt_lock(Pt_fastlock *lock, Pt_descr self) {
  Wait_node node;
  long old, desired;
  do {
    old = load(&lock->__status);
    if (old == 0) {
      desired = 1;
    } else {
      if (!self)
        self = pt_self();
      node.next = old;
      node.thr = self;
      node.taken = 0;
      desired = reinterpret_cast<long>(&node) | 1;
    }
  } while (!cas(&lock->__status, old, desired));
  if (old == 0)
    return;
  // The unlocker marks the node taken and hands the lock over before the restart.
  int spurious = 0;
  for (;;) {
    pt_suspend(self);
    if (__atomic_load_n(&node.taken, __ATOMIC_SEQ_CST))
      break;
    ++spurious;
  }
  give_back(self, spurious);
}

void pt_alt_unlock(Pt_fastlock *lock) {
  for (;;) {
    long old = load(&lock->__status);
    if (old == 0 || old == 1) {
      if (cas(&lock->__status, old, 0))
        return;
      continue;
    }
    pt_acquire_global(&alt_global);
    // Only the head can change under us (new waiters are pushed there).
    Wait_node *best = nullptr;
    long *best_link = nullptr, *link = nullptr;
    int best_prio = INT_MIN;
    for (Wait_node *n = as_node(old); n; n = as_node(n->next)) {
      if (n->thr->p_priority >= best_prio) {
        best_prio = n->thr->p_priority;
        best = n;
        best_link = link;
      }
      link = &n->next;
      if (n->next == 1)
        break;
    }
    bool done;
    if (!best_link) {
      // The head node: the lock stays held, for the woken waiter.
      long rest = best->next == 1 ? 1 : best->next;
      done = cas(&lock->__status, old, rest);
    } else {
      *best_link = best->next;
      done = true;
    }
    // The node lives on the waiter's stack: once it is marked taken the waiter may
    // return, so its thread is read before.
    Pt_descr thr = best->thr;
    if (done)
      __atomic_store_n(&best->taken, 1, __ATOMIC_SEQ_CST);
    pt_release_global(&alt_global);
    if (!done)
      continue;
    // The lock passes to the woken thread: it stays held (bit 0 or the value 1).
    pt_restart(thr);
    return;
  }
}

void pt_enqueue(Pt_descr *queue, Pt_descr th) {
  while (*queue && (*queue)->p_priority >= th->p_priority)
    queue = &(*queue)->p_nextwaiting;
  th->p_nextwaiting = *queue;
  *queue = th;
}

bool pt_remove_from_queue(Pt_descr *queue, Pt_descr th) {
  for (; *queue; queue = &(*queue)->p_nextwaiting)
    if (*queue == th) {
      *queue = th->p_nextwaiting;
      th->p_nextwaiting = nullptr;
      return true;
    }
  return false;
}

Pt_descr pt_dequeue(Pt_descr *queue) {
  Pt_descr th = *queue;
  if (th) {
    *queue = th->p_nextwaiting;
    th->p_nextwaiting = nullptr;
  }
  return th;
}

bool pt_cancel_due(Pt_descr self) {
  return self->p_canceled && self->p_cancelstate == PT_CANCEL_ENABLE;
}

namespace {

// Under the queue's lock: true when self was still queued and is off it now; false when
// a waker took it off, whose restart is then on the way.
bool leave_queue(Pt_fastlock *lock, Pt_descr *queue, Pt_descr self) {
  pt_lock(lock, self);
  bool was_queued = pt_remove_from_queue(queue, self);
  pt_unlock(lock);
  return was_queued;
}

}  // namespace

bool pt_wait_woken(Pt_fastlock *lock, Pt_descr *queue, Pt_descr self,
                   const struct timespec *abstime, bool stop_on_cancel) {
  int spurious = 0;
  bool woken = true;
  for (;;) {
    // A wake is the flag and then a restart. The flag alone never ends the wait: a
    // waiter that left on the flag would leave the restart behind, and its next wait
    // would return at once. For the same reason a waiter leaves on its own (a
    // cancellation, a timeout) only while it is still queued: a waker that took it off
    // already gives it a restart, which it waits for.
    bool const stop = stop_on_cancel && pt_cancel_due(self) &&
                      !__atomic_load_n(&self->p_woken, __ATOMIC_SEQ_CST);
    if (stop || (abstime && !pt_timedsuspend(self, abstime))) {
      if (leave_queue(lock, queue, self)) {
        woken = false;
        break;
      }
      pt_suspend(self);
      break;
    }
    if (!abstime)
      pt_suspend(self);
    if (__atomic_load_n(&self->p_woken, __ATOMIC_SEQ_CST))
      break;
    ++spurious;
  }
  give_back(self, spurious);
  return woken;
}
