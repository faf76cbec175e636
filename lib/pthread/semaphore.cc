// Counting semaphores: a post hands its unit straight to the first waiter.
#include <errno.h>
#include <limits.h>

#include "internal.h"

namespace {

int fail(int e) {
  errno = e;
  return -1;
}

int down(Pt_sem *sem, const struct timespec *abstime) {
  Pt_descr self = pt_self();
  pt_lock(&sem->__sem_lock, self);
  if (sem->__sem_value > 0) {
    --sem->__sem_value;
    pt_unlock(&sem->__sem_lock);
    return 0;
  }
  if (abstime && (abstime->tv_nsec < 0 || abstime->tv_nsec >= 1000000000)) {
    pt_unlock(&sem->__sem_lock);
    return fail(EINVAL);
  }
  self->p_woken = 0;
  pt_enqueue(&sem->__sem_waiting, self);
  pt_unlock(&sem->__sem_lock);
  return pt_wait_woken(&sem->__sem_lock, &sem->__sem_waiting, self, abstime, false)
             ? 0
             : fail(ETIMEDOUT);
}

}  // namespace


int pt_sem_init(Pt_sem *sem, int pshared, unsigned int value) {
  if (value > unsigned(PT_SEM_VALUE_MAX))
    return fail(EINVAL);
  if (pshared)
    return fail(ENOSYS);
  sem->__sem_lock.__status = 0;
  sem->__sem_lock.__spinlock = 0;
  sem->__sem_value = int(value);
  sem->__sem_waiting = nullptr;
  return 0;
}

int pt_sem_destroy(Pt_sem *sem) { return sem->__sem_waiting ? fail(EBUSY) : 0; }

int pt_sem_wait(Pt_sem *sem) { return down(sem, nullptr); }

int pt_sem_timedwait(Pt_sem *sem, const struct timespec *abstime) { return down(sem, abstime); }

int pt_sem_trywait(Pt_sem *sem) {
  pt_lock(&sem->__sem_lock, nullptr);
  int ok = sem->__sem_value > 0;
  if (ok)
    --sem->__sem_value;
  pt_unlock(&sem->__sem_lock);
  return ok ? 0 : fail(EAGAIN);
}

int pt_sem_post(Pt_sem *sem) {
  pt_lock(&sem->__sem_lock, nullptr);
  Pt_descr th = pt_dequeue(&sem->__sem_waiting);
  if (th) {
    pt_unlock(&sem->__sem_lock);
    __atomic_store_n(&th->p_woken, 1, __ATOMIC_SEQ_CST);
    pt_restart(th);
    return 0;
  }
  if (sem->__sem_value == PT_SEM_VALUE_MAX) {
    pt_unlock(&sem->__sem_lock);
    return fail(ERANGE);
  }
  ++sem->__sem_value;
  pt_unlock(&sem->__sem_lock);
  return 0;
}

int pt_sem_getvalue(Pt_sem *sem, int *value) {
  *value = sem->__sem_value;
  return 0;
}

