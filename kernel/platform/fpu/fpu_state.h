#pragma once
// A thread's saved FPU registers: an element of the "Fpu state" slab cache, allocated
// at the thread's first FPU use and charged to a quota that the record remembers, so
// that its size goes back to that quota when it is freed wherever it travelled.
#include "platform/types.h"

class Memory_quota;

struct Fpu_state
{
  enum : Mword { Size = 276, Align = 4 };

  Mword fpexc;
  Mword fpscr;
  Mword fpinst;          // valid with FPEXC.EX
  Mword fpinst2;         // valid with FPEXC.EX and FPEXC.FP2V
  Mword d0_d15[32];
  Mword d16_d31[32];     // used only when the FPU has 32 double registers
  Memory_quota *quota;

  // A fresh record: all registers 0, the unit enabled when it is first loaded.
  void init(Memory_quota *charged_to);
};

static_assert(sizeof(Fpu_state) == Fpu_state::Size);
static_assert(alignof(Fpu_state) == Fpu_state::Align);
static_assert(__builtin_offsetof(Fpu_state, fpinst2) == 12);
static_assert(__builtin_offsetof(Fpu_state, d0_d15) == 16);
static_assert(__builtin_offsetof(Fpu_state, d16_d31) == 144);
static_assert(__builtin_offsetof(Fpu_state, quota) == 272);
