// The C library's locks (malloc, stdio, atexit, environment) over the thread
// library's mutexes. A null lock (the static streams have none) is accepted and does
// nothing. Uncontended, a lock costs an atomic operation and no system call. Once the
// program's exit stopped the other threads, the exiting thread is alone and takes none.
#include <stdlib.h>
#include <sys/lock.h>

#include "internal.h"

struct __lock {
  Pt_mutex m;
};

// The header declares it without C linkage when included from C++.
struct __lock __lock___libc_recursive_mutex = {{PT_MUTEX_RECURSIVE_NP, 0, nullptr, {0, 0}}};

static bool skipped(_LOCK_T lock) { return !lock || __atomic_load_n(&pt_others_stopped, __ATOMIC_ACQUIRE); }

extern "C" {

static void init_kind(_LOCK_T *lock, int kind) {
  *lock = static_cast<_LOCK_T>(calloc(1, sizeof(struct __lock)));
  if (*lock)
    (*lock)->m.__m_kind = kind;
}

void __retarget_lock_init(_LOCK_T *lock) { init_kind(lock, PT_MUTEX_FAST_NP); }
void __retarget_lock_init_recursive(_LOCK_T *lock) { init_kind(lock, PT_MUTEX_RECURSIVE_NP); }
void __retarget_lock_close(_LOCK_T lock) { free(lock); }
void __retarget_lock_close_recursive(_LOCK_T lock) { free(lock); }

void __retarget_lock_acquire(_LOCK_T lock) {
  if (!skipped(lock))
    pt_mutex_lock(&lock->m);
}

void __retarget_lock_acquire_recursive(_LOCK_T lock) {
  if (!skipped(lock))
    pt_mutex_lock(&lock->m);
}

int __retarget_lock_try_acquire(_LOCK_T lock) { return skipped(lock) || pt_mutex_trylock(&lock->m) == 0; }

int __retarget_lock_try_acquire_recursive(_LOCK_T lock) {
  return skipped(lock) || pt_mutex_trylock(&lock->m) == 0;
}

void __retarget_lock_release(_LOCK_T lock) {
  if (!skipped(lock))
    pt_mutex_unlock(&lock->m);
}

void __retarget_lock_release_recursive(_LOCK_T lock) {
  if (!skipped(lock))
    pt_mutex_unlock(&lock->m);
}

}  // extern "C"
