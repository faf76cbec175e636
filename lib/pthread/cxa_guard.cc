// The guards of function-local statics: the first thread to reach one runs its
// initialiser while the others wait, so that it runs once even when threads meet
// there. The guard is the ABI's 32-bit word; byte 0 is set once the object is made,
// byte 1 while a thread makes it.
#include <stdint.h>

#include "internal.h"

namespace {

Pt_mutex guard_lock = {PT_MUTEX_FAST_NP, 0, nullptr, {0, 0}};
Pt_cond guard_done = {{0, 0}, nullptr};

uint8_t *done_byte(uint32_t *g) { return reinterpret_cast<uint8_t *>(g); }
uint8_t *busy_byte(uint32_t *g) { return reinterpret_cast<uint8_t *>(g) + 1; }

}  // namespace

extern "C" {

int __cxa_guard_acquire(uint32_t *g) {
  if (__atomic_load_n(done_byte(g), __ATOMIC_ACQUIRE) & 1)
    return 0;
  pt_mutex_lock(&guard_lock);
  for (;;) {
    if (*done_byte(g) & 1) {
      pt_mutex_unlock(&guard_lock);
      return 0;
    }
    if (!*busy_byte(g)) {
      *busy_byte(g) = 1;
      pt_mutex_unlock(&guard_lock);
      return 1;
    }
    pt_cond_wait(&guard_done, &guard_lock);
  }
}

void __cxa_guard_release(uint32_t *g) {
  pt_mutex_lock(&guard_lock);
  *busy_byte(g) = 0;
  __atomic_store_n(done_byte(g), 1, __ATOMIC_RELEASE);
  pt_cond_broadcast(&guard_done);
  pt_mutex_unlock(&guard_lock);
}

// The initialiser threw: the next thread to come tries again.
void __cxa_guard_abort(uint32_t *g) {
  pt_mutex_lock(&guard_lock);
  *busy_byte(g) = 0;
  pt_cond_broadcast(&guard_done);
  pt_mutex_unlock(&guard_lock);
}

}  // extern "C"
