#include "interval_timer_state.h"

namespace Tavo {

namespace {

constexpr int64_t Us = 1000000;

bool valid(int32_t s, int32_t us) { return s >= 0 && us >= 0 && us < Us; }

}  // namespace

Itimer_value Itimer_state::get(uint64_t now) const {
  if (!_next)
    return {0, 0, 0, 0};
  uint64_t left = _next > now ? _next - now : 0;
  return {int32_t(_interval / Us), int32_t(_interval % Us), int32_t(left / Us),
          int32_t(left % Us)};
}

int Itimer_state::set(uint64_t now, const Itimer_value &v, Itimer_value *old) {
  if (!valid(v.value_s, v.value_us) || !valid(v.interval_s, v.interval_us))
    return -22;
  if (old)
    *old = get(now);
  uint64_t value = uint64_t(v.value_s) * Us + uint64_t(v.value_us);
  if (!value) {
    _next = _interval = 0;
    return 0;
  }
  _next = now + value;
  _interval = uint64_t(v.interval_s) * Us + uint64_t(v.interval_us);
  return 0;
}

bool Itimer_state::rearm(uint64_t due, uint64_t now) {
  if (!_interval) {
    _next = 0;
    return false;
  }
  uint64_t next = due + _interval;
  if (next <= now)
    next += ((now - next) / _interval + 1) * _interval;
  _next = next;
  return true;
}

}  // namespace Tavo
