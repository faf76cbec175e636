// The public calls of <pthread.h> and <semaphore.h>, forwarded to the library's own
// calls on the same records.
#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>

#include "internal.h"

// The public types are the library's records (_pthread_records.h), passed on as
// they are; the constants are spelled twice, the library's for its host build.
static_assert(int(PTHREAD_MUTEX_RECURSIVE_NP) == int(PT_MUTEX_RECURSIVE_NP) &&
              int(PTHREAD_MUTEX_ERRORCHECK_NP) == int(PT_MUTEX_ERRORCHECK_NP) &&
              int(PTHREAD_MUTEX_ADAPTIVE_NP) == int(PT_MUTEX_ADAPTIVE_NP));
static_assert(PTHREAD_DESTRUCTOR_ITERATIONS == PT_DESTRUCTOR_ITERATIONS);

extern "C" {

int pthread_mutexattr_init(pthread_mutexattr_t *a) { return pt_mutexattr_init(a); }
int pthread_mutexattr_destroy(pthread_mutexattr_t *) { return 0; }
int pthread_mutexattr_settype(pthread_mutexattr_t *a, int kind) {
  return pt_mutexattr_settype(a, kind);
}
int pthread_mutexattr_gettype(const pthread_mutexattr_t *a, int *kind) {
  *kind = a->__mutexkind;
  return 0;
}
int pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *a) {
  return pt_mutex_init(m, a);
}
int pthread_mutex_destroy(pthread_mutex_t *m) { return pt_mutex_destroy(m); }
int pthread_mutex_lock(pthread_mutex_t *m) { return pt_mutex_lock(m); }
int pthread_mutex_trylock(pthread_mutex_t *m) { return pt_mutex_trylock(m); }
int pthread_mutex_unlock(pthread_mutex_t *m) { return pt_mutex_unlock(m); }

int pthread_cond_init(pthread_cond_t *c, const pthread_condattr_t *a) {
  return pt_cond_init(c, a);
}
int pthread_cond_destroy(pthread_cond_t *c) { return pt_cond_destroy(c); }
int pthread_cond_wait(pthread_cond_t *c, pthread_mutex_t *m) {
  return pt_cond_wait(c, m);
}
int pthread_cond_timedwait(pthread_cond_t *c, pthread_mutex_t *m, const struct timespec *t) {
  return pt_cond_timedwait(c, m, t);
}
int pthread_cond_signal(pthread_cond_t *c) { return pt_cond_signal(c); }
int pthread_cond_broadcast(pthread_cond_t *c) { return pt_cond_broadcast(c); }

int pthread_once(pthread_once_t *o, void (*routine)(void)) { return pt_once(o, routine); }
int pthread_key_create(pthread_key_t *k, void (*d)(void *)) { return pt_key_create(k, d); }
int pthread_key_delete(pthread_key_t k) { return pt_key_delete(k); }
int pthread_setspecific(pthread_key_t k, const void *v) { return pt_setspecific(k, v); }
void *pthread_getspecific(pthread_key_t k) { return pt_getspecific(k); }

int sem_init(sem_t *s, int pshared, unsigned int value) { return pt_sem_init(s, pshared, value); }
int sem_destroy(sem_t *s) { return pt_sem_destroy(s); }
int sem_wait(sem_t *s) { return pt_sem_wait(s); }
int sem_trywait(sem_t *s) { return pt_sem_trywait(s); }
int sem_timedwait(sem_t *s, const struct timespec *t) { return pt_sem_timedwait(s, t); }
int sem_post(sem_t *s) { return pt_sem_post(s); }
int sem_getvalue(sem_t *s, int *v) { return pt_sem_getvalue(s, v); }

int pthread_attr_init(pthread_attr_t *a) { return pt_attr_init(a); }
int pthread_attr_destroy(pthread_attr_t *) { return 0; }
int pthread_attr_setdetachstate(pthread_attr_t *a, int state) {
  if (state != PTHREAD_CREATE_JOINABLE && state != PTHREAD_CREATE_DETACHED)
    return 22;
  a->__detachstate = state;
  return 0;
}
int pthread_attr_getdetachstate(const pthread_attr_t *a, int *state) {
  *state = a->__detachstate;
  return 0;
}
int pthread_attr_setschedparam(pthread_attr_t *a, const struct sched_param *p) {
  Pt_sched_param q{p->sched_priority};
  return pt_attr_setschedparam(a, &q);
}
int pthread_attr_getschedparam(const pthread_attr_t *a, struct sched_param *p) {
  p->sched_priority = a->__schedpriority;
  return 0;
}
int pthread_attr_setschedpolicy(pthread_attr_t *a, int policy) {
  return pt_attr_setschedpolicy(a, policy);
}
int pthread_attr_getschedpolicy(const pthread_attr_t *a, int *policy) {
  *policy = a->__schedpolicy;
  return 0;
}
int pthread_attr_setinheritsched(pthread_attr_t *a, int inherit) {
  return pt_attr_setinheritsched(a, inherit);
}
int pthread_attr_setstacksize(pthread_attr_t *a, size_t size) {
  return pt_attr_setstacksize(a, size);
}
int pthread_attr_getstacksize(const pthread_attr_t *a, size_t *size) {
  *size = a->__stacksize;
  return 0;
}

}  // extern "C"
