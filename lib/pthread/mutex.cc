// The four mutex kinds over the internal locks, and once-initialisation.
#include <errno.h>

#include "internal.h"

namespace {

bool held_bit(const Pt_mutex *m) { return m->__m_lock.__status & 1; }

}  // namespace


int pt_mutexattr_init(Pt_mutexattr *attr) {
  attr->__mutexkind = PT_MUTEX_FAST_NP;
  return 0;
}

int pt_mutexattr_destroy(Pt_mutexattr *) { return 0; }

int pt_mutexattr_settype(Pt_mutexattr *attr, int kind) {
  if (kind < PT_MUTEX_FAST_NP || kind > PT_MUTEX_ADAPTIVE_NP)
    return EINVAL;
  attr->__mutexkind = kind;
  return 0;
}

int pt_mutexattr_gettype(const Pt_mutexattr *attr, int *kind) {
  *kind = attr->__mutexkind;
  return 0;
}

int pt_mutex_init(Pt_mutex *m, const Pt_mutexattr *attr) {
  m->__m_kind = attr ? attr->__mutexkind : PT_MUTEX_FAST_NP;
  m->__m_count = 0;
  m->__m_owner = nullptr;
  m->__m_lock.__status = 0;
  m->__m_lock.__spinlock = 0;
  return 0;
}

int pt_mutex_destroy(Pt_mutex *m) {
  switch (m->__m_kind) {
  case PT_MUTEX_FAST_NP:
  case PT_MUTEX_ERRORCHECK_NP:
    return m->__m_lock.__status != 0 ? EBUSY : 0;
  case PT_MUTEX_RECURSIVE_NP:
  case PT_MUTEX_ADAPTIVE_NP:
    return held_bit(m) ? EBUSY : 0;
  default:
    return EINVAL;
  }
}

int pt_mutex_lock(Pt_mutex *m) {
  switch (m->__m_kind) {
  case PT_MUTEX_FAST_NP:
    pt_alt_lock(&m->__m_lock, nullptr);
    return 0;
  case PT_MUTEX_RECURSIVE_NP: {
    Pt_descr self = pt_self();
    if (m->__m_owner == self) {
      ++m->__m_count;
      return 0;
    }
    pt_lock(&m->__m_lock, self);
    m->__m_owner = self;
    m->__m_count = 0;
    return 0;
  }
  case PT_MUTEX_ERRORCHECK_NP: {
    Pt_descr self = pt_self();
    if (m->__m_owner == self)
      return EDEADLK;
    pt_alt_lock(&m->__m_lock, self);
    m->__m_owner = self;
    return 0;
  }
  case PT_MUTEX_ADAPTIVE_NP:
    pt_lock(&m->__m_lock, nullptr);
    return 0;
  default:
    return EINVAL;
  }
}

int pt_mutex_trylock(Pt_mutex *m) {
  switch (m->__m_kind) {
  case PT_MUTEX_FAST_NP:
  case PT_MUTEX_ADAPTIVE_NP:
    return pt_trylock(&m->__m_lock) ? EBUSY : 0;
  case PT_MUTEX_RECURSIVE_NP: {
    Pt_descr self = pt_self();
    if (m->__m_owner == self) {
      ++m->__m_count;
      return 0;
    }
    if (pt_trylock(&m->__m_lock))
      return EBUSY;
    m->__m_owner = self;
    m->__m_count = 0;
    return 0;
  }
  case PT_MUTEX_ERRORCHECK_NP:
    if (pt_trylock(&m->__m_lock))
      return EBUSY;
    m->__m_owner = pt_self();
    return 0;
  default:
    return EINVAL;
  }
}

int pt_mutex_unlock(Pt_mutex *m) {
  switch (m->__m_kind) {
  case PT_MUTEX_FAST_NP:
    pt_alt_unlock(&m->__m_lock);
    return 0;
  case PT_MUTEX_RECURSIVE_NP:
    if (m->__m_owner != pt_self())
      return EPERM;
    if (m->__m_count > 0) {
      --m->__m_count;
      return 0;
    }
    m->__m_owner = nullptr;
    pt_unlock(&m->__m_lock);
    return 0;
  case PT_MUTEX_ERRORCHECK_NP:
    if (m->__m_owner != pt_self() || m->__m_lock.__status == 0)
      return EPERM;
    m->__m_owner = nullptr;
    pt_alt_unlock(&m->__m_lock);
    return 0;
  case PT_MUTEX_ADAPTIVE_NP:
    pt_unlock(&m->__m_lock);
    return 0;
  default:
    return EINVAL;
  }
}


namespace {

Pt_mutex once_mutex = PT_MUTEX_INITIALIZER;
Pt_cond once_cond = PT_COND_INITIALIZER;
int fork_generation = 0;

constexpr int Once_done = 2;

}  // namespace

struct Pt_once_frame {
  Pt_once *once;
  Pt_once_frame *outer;
};

void pt_once_abandon(Pt_descr self) {
  Pt_once_frame *f = self->p_once_running;
  if (!f)
    return;
  self->p_once_running = nullptr;
  pt_mutex_lock(&once_mutex);
  for (; f; f = f->outer)
    *f->once = 0;
  pt_mutex_unlock(&once_mutex);
  pt_cond_broadcast(&once_cond);
}

int pt_once(Pt_once *once, void (*routine)(void)) {
  if (__atomic_load_n(once, __ATOMIC_ACQUIRE) == Once_done)
    return 0;
  pt_mutex_lock(&once_mutex);
  while (*once == (fork_generation | 1))
    pt_cond_wait(&once_cond, &once_mutex);
  if (*once == Once_done) {
    pt_mutex_unlock(&once_mutex);
    return 0;
  }
  *once = fork_generation | 1;
  pt_mutex_unlock(&once_mutex);
  // Should the thread end inside the routine, its exit gives the control back.
  Pt_descr self = pt_self();
  Pt_once_frame frame{once, self->p_once_running};
  self->p_once_running = &frame;
  routine();
  self->p_once_running = frame.outer;
  pt_mutex_lock(&once_mutex);
  __atomic_store_n(once, Once_done, __ATOMIC_RELEASE);
  pt_mutex_unlock(&once_mutex);
  pt_cond_broadcast(&once_cond);
  return 0;
}
