// The real-time interval timer's arithmetic, in microseconds of the kernel info page's
// clock: arming, what getitimer reports, and the next expiry after missed periods.
#pragma once

#include <cstdint>

namespace Tavo {

struct Itimer_value {
  int32_t interval_s, interval_us, value_s, value_us;
};

class Itimer_state {
public:
  // -22 for negative seconds or microseconds outside 0-999999; the previous state is
  // stored in old either way (when valid). A zero value disarms.
  int set(uint64_t now, const Itimer_value &v, Itimer_value *old);
  Itimer_value get(uint64_t now) const;
  // After an expiry due at `due`: false when the timer is now disarmed (one-shot), else
  // the next expiry, after now (missed periods are skipped, not raised).
  bool rearm(uint64_t due, uint64_t now);
  bool armed() const { return _next != 0; }
  uint64_t next() const { return _next; }
  uint64_t interval() const { return _interval; }

private:
  uint64_t _next = 0, _interval = 0;
};

}  // namespace Tavo
