#pragma once
// The test kernel's cycle counter, readable in user mode (one count per instruction
// under QEMU with -icount shift=0), and the median that makes a figure of a run of
// measurements.
#include "qb/types.h"

inline qb_umword_t cycles()
{
  qb_umword_t v;
  asm volatile("mrc p15, 0, %0, c9, c13, 0" : "=r"(v));
  return v;
}

// Sorts the n measurements in place.
inline qb_umword_t median(qb_umword_t *v, unsigned n)
{
  for (unsigned i = 1; i < n; ++i)
    for (unsigned j = i; j && v[j - 1] > v[j]; --j)
      {
        qb_umword_t t = v[j];
        v[j] = v[j - 1];
        v[j - 1] = t;
      }
  return v[n / 2];
}
