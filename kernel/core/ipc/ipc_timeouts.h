#pragma once
// Decoding one 16-bit half of a timeout pair into a wake-up time.
#include "platform/types.h"
#include "qb/timeout.h"
#include "qb/utcb.h"

enum class Ipc_deadline { Never, Expired, At };

// 0 never; a relative value with mantissa 0 (0x400, 0x1400, ...) or a wake-up time
// not later than now is already expired; otherwise At with *deadline in
// microseconds. An absolute value reads its 64-bit time from two buffer registers.
inline Ipc_deadline ipc_deadline(Mword v, qb_utcb_t const *utcb, Unsigned64 now, Unsigned64 *deadline)
{
  uint16_t t = uint16_t(v);
  if (t == 0)
    return Ipc_deadline::Never;
  Unsigned64 at;
  if (qb_timeout_is_abs(t))
    {
      unsigned br = qb_timeout_abs_br(t);
      at = Unsigned64(utcb->br[br]) | (Unsigned64(utcb->br[br + 1]) << 32);
    }
  else
    {
      if (qb_timeout_mant(t) == 0)
        return Ipc_deadline::Expired;
      at = now + qb_timeout_rel_us(t);
    }
  if (at <= now)
    return Ipc_deadline::Expired;
  *deadline = at;
  return Ipc_deadline::At;
}
