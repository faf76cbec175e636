#pragma once
// The test kernel's cycle counter, readable in user mode (one count per instruction
// under QEMU with -icount shift=0).
#include "qb/types.h"

inline qb_umword_t cycles()
{
  qb_umword_t v;
  asm volatile("mrc p15, 0, %0, c9, c13, 0" : "=r"(v));
  return v;
}
