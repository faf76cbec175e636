// Condition variables: waiters queued by priority on the condition, woken through their
// own semaphore; a timed wait is a timed semaphore down. Whoever takes a waiter off the
// queue (a signal, a broadcast, a cancellation) marks it and restarts it exactly once.
#include <errno.h>

#include "internal.h"

namespace {

int cond_wait(Pt_cond *cond, Pt_mutex *mutex, const struct timespec *abstime) {
  Pt_descr self = pt_self();
  if (mutex->__m_kind != PT_MUTEX_FAST_NP && mutex->__m_kind != PT_MUTEX_ADAPTIVE_NP &&
      mutex->__m_owner != self)
    return EINVAL;
  self->p_woken = 0;
  pt_lock(&cond->__c_lock, self);
  if (pt_cancel_due(self)) {
    pt_unlock(&cond->__c_lock);
    pt_exit_thread(PT_CANCELED);
  }
  pt_enqueue(&cond->__c_waiting, self);
  self->p_cancel_cond = cond;
  pt_unlock(&cond->__c_lock);
  pt_mutex_unlock(mutex);
  // Off the queue from here on, and its restart taken: a cancellation that still finds
  // the condition here finds nothing to take off, so it is cleared without the lock.
  bool woken = pt_wait_woken(&cond->__c_lock, &cond->__c_waiting, self, abstime, true);
  self->p_cancel_cond = nullptr;
  if (pt_cancel_due(self)) {
    // A wake this waiter took from a signal goes on to the next waiter: a thread that
    // ends must not take a signal away from the others.
    if (self->p_woken == PT_WOKEN)
      pt_cond_signal(cond);
    pt_mutex_lock(mutex);
    pt_exit_thread(PT_CANCELED);
  }
  pt_mutex_lock(mutex);
  return woken ? 0 : ETIMEDOUT;
}

void wake(Pt_descr th) {
  th->p_nextwaiting = nullptr;
  __atomic_store_n(&th->p_woken, PT_WOKEN, __ATOMIC_SEQ_CST);
  pt_restart(th);
}

}  // namespace


int pt_cond_init(Pt_cond *cond, const Pt_condattr *) {
  cond->__c_lock.__status = 0;
  cond->__c_lock.__spinlock = 0;
  cond->__c_waiting = nullptr;
  return 0;
}

int pt_cond_destroy(Pt_cond *cond) { return cond->__c_waiting ? EBUSY : 0; }

int pt_cond_wait(Pt_cond *cond, Pt_mutex *mutex) {
  return cond_wait(cond, mutex, nullptr);
}

int pt_cond_timedwait(Pt_cond *cond, Pt_mutex *mutex,
                           const struct timespec *abstime) {
  if (abstime->tv_nsec < 0 || abstime->tv_nsec >= 1000000000)
    return EINVAL;
  return cond_wait(cond, mutex, abstime);
}

int pt_cond_signal(Pt_cond *cond) {
  pt_lock(&cond->__c_lock, nullptr);
  Pt_descr th = pt_dequeue(&cond->__c_waiting);
  pt_unlock(&cond->__c_lock);
  if (th)
    wake(th);
  return 0;
}

int pt_cond_broadcast(Pt_cond *cond) {
  pt_lock(&cond->__c_lock, nullptr);
  Pt_descr list = cond->__c_waiting;
  cond->__c_waiting = nullptr;
  pt_unlock(&cond->__c_lock);
  while (list) {
    Pt_descr next = list->p_nextwaiting;
    wake(list);
    list = next;
  }
  return 0;
}

void pt_cond_cancel_waiter(Pt_descr self, Pt_descr th) {
  Pt_cond *c = th->p_cancel_cond;
  if (!c)
    return;
  pt_lock(&c->__c_lock, self);
  bool const taken = th->p_cancel_cond == c && pt_remove_from_queue(&c->__c_waiting, th);
  // Marked as any waker marks: the waiter takes this restart as its wake, not as one
  // meant for another wait, and knows it was not signalled.
  if (taken)
    __atomic_store_n(&th->p_woken, PT_WOKEN_TO_CANCEL, __ATOMIC_SEQ_CST);
  pt_unlock(&c->__c_lock);
  if (taken)
    pt_restart(th);
}
