// Thread-specific data: 32 blocks of 32 keys; a thread's value blocks are made when it
// first sets a value in them.
#include <errno.h>
#include <stdlib.h>

#include "internal.h"

namespace {

struct Key {
  void (*destructor)(void *);
  int in_use;
  unsigned sequence;
};

Key keys[Pt_key_blocks * Pt_key_block_size];
volatile int keys_lock;

constexpr int Destructor_passes = PT_DESTRUCTOR_ITERATIONS;

}  // namespace


int pt_key_create(Pt_key *key, void (*destructor)(void *)) {
  pt_acquire_global(&keys_lock);
  for (unsigned i = 0; i < Pt_key_blocks * Pt_key_block_size; ++i) {
    if (keys[i].in_use)
      continue;
    keys[i].in_use = 1;
    keys[i].destructor = destructor;
    ++keys[i].sequence;
    pt_release_global(&keys_lock);
    *key = i;
    return 0;
  }
  pt_release_global(&keys_lock);
  return EAGAIN;
}

int pt_key_delete(Pt_key key) {
  if (key >= Pt_key_blocks * Pt_key_block_size)
    return EINVAL;
  pt_acquire_global(&keys_lock);
  int ok = keys[key].in_use;
  keys[key].in_use = 0;
  keys[key].destructor = nullptr;
  pt_release_global(&keys_lock);
  // Values of a deleted key are not destroyed; a later key with this number must not
  // see them, so the calling thread's is cleared (others clear on their next set).
  if (ok) {
    Pt_descr self = pt_self();
    void **block = self->p_specific[key / Pt_key_block_size];
    if (block)
      block[key % Pt_key_block_size] = nullptr;
  }
  return ok ? 0 : EINVAL;
}

int pt_setspecific(Pt_key key, const void *value) {
  if (key >= Pt_key_blocks * Pt_key_block_size || !keys[key].in_use)
    return EINVAL;
  Pt_descr self = pt_self();
  void **&block = self->p_specific[key / Pt_key_block_size];
  if (!block) {
    block = static_cast<void **>(calloc(Pt_key_block_size, sizeof(void *)));
    if (!block)
      return ENOMEM;
  }
  block[key % Pt_key_block_size] = const_cast<void *>(value);
  return 0;
}

void *pt_getspecific(Pt_key key) {
  if (key >= Pt_key_blocks * Pt_key_block_size || !keys[key].in_use)
    return nullptr;
  void **block = pt_self()->p_specific[key / Pt_key_block_size];
  return block ? block[key % Pt_key_block_size] : nullptr;
}


void pt_run_key_destructors(Pt_descr self) {
  for (int pass = 0; pass < Destructor_passes; ++pass) {
    bool called = false;
    for (unsigned b = 0; b < Pt_key_blocks; ++b) {
      void **block = self->p_specific[b];
      if (!block)
        continue;
      for (unsigned i = 0; i < Pt_key_block_size; ++i) {
        void (*destructor)(void *) = keys[b * Pt_key_block_size + i].destructor;
        void *value = block[i];
        if (!destructor || !value)
          continue;
        block[i] = nullptr;
        destructor(value);
        called = true;
      }
    }
    if (!called)
      break;
  }
  if (self->p_lock)
    pt_lock(self->p_lock, self);
  for (void **&block : self->p_specific) {
    free(block);
    block = nullptr;
  }
  if (self->p_lock)
    pt_unlock(self->p_lock);
}
