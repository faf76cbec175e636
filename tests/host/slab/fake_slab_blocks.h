#pragma once
// A block source for the slab caches: size-aligned host blocks, a budget, and a
// hook that runs inside alloc (to play another CPU). It notes any call made with
// interrupts masked, i.e. from inside a cache's lock.
#include <functional>
#include <map>
#include <vector>
#include "platform/types.h"

struct Fake_slab_blocks
{
  std::map<Address, Mword> live;        // block -> size
  std::vector<Address> freed;           // in the order given back
  std::vector<Mword> requests;          // sizes asked for
  int budget = 1 << 30;                 // blocks still to hand out
  unsigned calls_with_irqs_off = 0;
  unsigned bad_frees = 0;               // unknown block or wrong size
  std::function<void()> on_alloc;

  void reset();
};

extern Fake_slab_blocks fake_blocks;
