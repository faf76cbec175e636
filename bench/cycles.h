#pragma once
// The test kernel's cycle counter, readable in user mode (one count per instruction
// under QEMU with -icount shift=0), and the median that makes a figure of a run of
// measurements.
#include "qb/types.h"
#include "../tests/user/rt/median.h"

inline qb_umword_t cycles()
{
  qb_umword_t v;
  asm volatile("mrc p15, 0, %0, c9, c13, 0" : "=r"(v));
  return v;
}

using Rt::median;
