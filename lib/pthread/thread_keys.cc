// Thread-specific data: 32 blocks of 32 keys; a thread's value blocks are made when it
// first sets a value in them. Each value is stored with the sequence its key had, so a
// value left from a deleted key is never seen by a later key of the same number, in any
// thread, nor handed to that key's destructor.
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

// A value block: the values, then the sequences they were set under.
void *&value_of(void **block, unsigned i) { return block[i]; }
void *&sequence_of(void **block, unsigned i) { return block[Pt_key_block_size + i]; }

void *current_sequence(Pt_key key) { return reinterpret_cast<void *>(uintptr_t(keys[key].sequence)); }

// The value the thread holds for a live key, or null.
void *live_value(void **block, Pt_key key) {
  unsigned const i = key % Pt_key_block_size;
  return block && sequence_of(block, i) == current_sequence(key) ? value_of(block, i) : nullptr;
}

}  // namespace


int pt_key_create(Pt_key *key, void (*destructor)(void *)) {
  pt_acquire_global(&keys_lock);
  for (unsigned i = 0; i < Pt_key_blocks * Pt_key_block_size; ++i) {
    if (keys[i].in_use)
      continue;
    keys[i].in_use = 1;
    keys[i].destructor = destructor;
    // Never 0: that is the sequence of a slot no value was set in.
    if (++keys[i].sequence == 0)
      keys[i].sequence = 1;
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
  // Values of a deleted key are not destroyed; the next key with this number has a new
  // sequence and does not see them.
  return ok ? 0 : EINVAL;
}

int pt_setspecific(Pt_key key, const void *value) {
  if (key >= Pt_key_blocks * Pt_key_block_size || !keys[key].in_use)
    return EINVAL;
  Pt_descr self = pt_self();
  void **&block = self->p_specific[key / Pt_key_block_size];
  if (!block) {
    block = static_cast<void **>(calloc(2 * Pt_key_block_size, sizeof(void *)));
    if (!block)
      return ENOMEM;
  }
  unsigned const i = key % Pt_key_block_size;
  value_of(block, i) = const_cast<void *>(value);
  sequence_of(block, i) = current_sequence(key);
  return 0;
}

void *pt_getspecific(Pt_key key) {
  if (key >= Pt_key_blocks * Pt_key_block_size || !keys[key].in_use)
    return nullptr;
  return live_value(pt_self()->p_specific[key / Pt_key_block_size], key);
}


void pt_run_key_destructors(Pt_descr self) {
  for (int pass = 0; pass < Destructor_passes; ++pass) {
    bool called = false;
    for (unsigned b = 0; b < Pt_key_blocks; ++b) {
      void **block = self->p_specific[b];
      if (!block)
        continue;
      for (unsigned i = 0; i < Pt_key_block_size; ++i) {
        Pt_key const key = b * Pt_key_block_size + i;
        void (*destructor)(void *) = keys[key].destructor;
        void *value = live_value(block, key);
        if (!destructor || !value)
          continue;
        value_of(block, i) = nullptr;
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
