#pragma once
// The median of n measurements (sorts them in place): the benchmarks' figure.
#include "sys.h"

namespace Rt {

inline Mword median(Mword *v, unsigned n)
{
  for (unsigned i = 1; i < n; ++i)
    for (unsigned j = i; j && v[j - 1] > v[j]; --j)
      {
        Mword t = v[j];
        v[j] = v[j - 1];
        v[j - 1] = t;
      }
  return v[n / 2];
}

}
