#pragma once
// The arithmetic of the time calls, apart from the calls themselves: a microsecond
// count of the info page's clock as seconds and nanoseconds, and a sleep request as
// microseconds.
#include <stdint.h>

namespace Posix {

// The clock ids are the C library's: 0 and 1 read the realtime clock, 4 the
// monotonic one; 2 and 3 (processor time) have no clock.
enum Clock_kind { No_clock, Realtime, Monotonic };

inline Clock_kind clock_kind(long id)
{
  switch (id)
    {
    case 0:
    case 1: return Realtime;
    case 4: return Monotonic;
    default: return No_clock;
    }
}

// The seconds (cut to 32 bits) and nanoseconds of a microsecond count.
inline void split_us(uint64_t us, uint32_t *sec, uint32_t *nsec)
{
  *sec = uint32_t(us / 1000000);
  *nsec = uint32_t(us % 1000000) * 1000;
}

// The microseconds of a sleep of sec seconds and nsec nanoseconds; false for a
// negative seconds count or nanoseconds past 999999999 (taken unsigned).
inline bool sleep_us(int64_t sec, long nsec, uint64_t *us)
{
  if (sec < 0 || (unsigned long)nsec > 999999999ul)
    return false;
  *us = uint64_t(sec) * 1000000 + (unsigned long)nsec / 1000;
  return true;
}

} // namespace Posix
