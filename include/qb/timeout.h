#pragma once
// IPC timeouts: register r3 of a system call holds the send timeout in bits 16-31 and
// the receive timeout in bits 0-15. Each half is one 16-bit value:
//   0                      infinite
//   bit 15 clear, m == 0   zero timeout, do not wait (0x400 is the canonical form)
//   bit 15 clear, m != 0   relative: m << e microseconds, m = bits 0-9, e = bits 10-14
//   bit 15 set             absolute: the 64-bit time in microseconds is in buffer
//                          registers n (low word) and n + 1, n = bits 0-5, at most 56
#include "qb/defs.h"

typedef struct qb_timeout_t
{
  qb_umword_t raw;
} qb_timeout_t;

#define QB_TIMEOUT_NEVER 0x0u
#define QB_TIMEOUT_ZERO 0x400u
#define QB_TIMEOUT_ABS 0x8000u
#define QB_TIMEOUT_MANT_MASK 0x3ffu
#define QB_TIMEOUT_EXP_SHIFT 10
#define QB_TIMEOUT_EXP_MASK 0x1fu
#define QB_TIMEOUT_ABS_BR_MASK 0x3fu
// A larger register number reads the last pair, 56 and 57.
#define QB_TIMEOUT_ABS_BR_MAX 56u
#define QB_TIMEOUT_SND_SHIFT 16
// Durations from here on do not fit 10 bits of mantissa and 31 of exponent.
#define QB_TIMEOUT_REL_LIMIT_US (1ull << 41)

QB_INLINE qb_timeout_t qb_timeout_pair(uint16_t snd, uint16_t rcv)
{
  qb_timeout_t t = { ((qb_umword_t)snd << QB_TIMEOUT_SND_SHIFT) | rcv };
  return t;
}

QB_INLINE uint16_t qb_timeout_snd(qb_timeout_t t) { return (uint16_t)(t.raw >> QB_TIMEOUT_SND_SHIFT); }
QB_INLINE uint16_t qb_timeout_rcv(qb_timeout_t t) { return (uint16_t)t.raw; }

// Encodes a relative time, rounded down to the mantissa's precision: 0 gives the zero
// timeout, anything too long for the encoding gives infinite.
QB_INLINE uint16_t qb_timeout_from_us(uint64_t us)
{
  if (us == 0)
    return QB_TIMEOUT_ZERO;
  if (us >= QB_TIMEOUT_REL_LIMIT_US)
    return QB_TIMEOUT_NEVER;
  unsigned bits = 64 - __builtin_clzll(us);
  unsigned e = bits > 10 ? bits - 10 : 0;
  return (uint16_t)((e << QB_TIMEOUT_EXP_SHIFT) | (unsigned)(us >> e));
}

QB_INLINE uint16_t qb_timeout_abs_at_br(unsigned br)
{ return (uint16_t)(QB_TIMEOUT_ABS | (br & QB_TIMEOUT_ABS_BR_MASK)); }

QB_INLINE bool qb_timeout_is_never(uint16_t v) { return v == QB_TIMEOUT_NEVER; }
QB_INLINE bool qb_timeout_is_abs(uint16_t v) { return (v & QB_TIMEOUT_ABS) != 0; }
// Any relative value with mantissa 0 (0x400, but also 0x1400 ...) means "do not wait".
QB_INLINE bool qb_timeout_is_zero(uint16_t v)
{ return v != 0 && !(v & QB_TIMEOUT_ABS) && (v & QB_TIMEOUT_MANT_MASK) == 0; }

QB_INLINE unsigned qb_timeout_mant(uint16_t v) { return v & QB_TIMEOUT_MANT_MASK; }
QB_INLINE unsigned qb_timeout_exp(uint16_t v) { return (v >> QB_TIMEOUT_EXP_SHIFT) & QB_TIMEOUT_EXP_MASK; }

// The length of a relative value in microseconds (0 for a zero timeout), in 64 bits.
QB_INLINE uint64_t qb_timeout_rel_us(uint16_t v) { return (uint64_t)qb_timeout_mant(v) << qb_timeout_exp(v); }

// The first of the two buffer registers that hold an absolute time.
QB_INLINE unsigned qb_timeout_abs_br(uint16_t v)
{
  return (v & QB_TIMEOUT_ABS_BR_MASK) > QB_TIMEOUT_ABS_BR_MAX ? QB_TIMEOUT_ABS_BR_MAX
                                                              : (v & QB_TIMEOUT_ABS_BR_MASK);
}
