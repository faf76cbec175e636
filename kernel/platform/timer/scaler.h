#pragma once
// A fixed-point factor between two time units: v is converted as
// (v * mult) >> (32 - shift), with the product kept in full 96 bits.
#include "platform/types.h"

struct Scaler
{
  Mword mult;
  Mword shift;   // 0-31

  // The factor num / den: the smallest shift with den > (num >> shift) keeps the
  // multiplier below 2^32 and as precise as it can be. den must not be 0.
  static Scaler ratio(Mword num, Mword den)
  {
    Mword s = 0;
    while (s < 31 && !(den > (num >> s)))
      ++s;
    return { Mword((Unsigned64(num) << (32 - s)) / den), s };
  }

  Unsigned64 apply(Unsigned64 v) const
  {
    // v * mult = hi_product << 32 + lo_product, 96 bits; shifted right by 32 - shift.
    Unsigned64 lo_product = Unsigned64(Mword(v)) * mult;
    Unsigned64 hi_product = Unsigned64(Mword(v >> 32)) * mult;
    Unsigned64 upper = hi_product + (lo_product >> 32);   // bits 32-95, cannot overflow
    Unsigned64 lower = lo_product & 0xffffffffu;           // bits 0-31
    return (upper << shift) | (lower >> (32 - shift));
  }
};
