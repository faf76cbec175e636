// Clocks, sleeping and yielding: the clocks read the info page's clock routine without
// any IPC; sleeping and yielding are receive timeouts.
#include "time_calls.h"
#include <errno.h>
#include <sched.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace {

// Never changed by these calls: the realtime clock reads as the monotonic one.
uint64_t realtime_offset_us;

uint64_t clock_realtime() { return Qb::kip_clock_us() + realtime_offset_us; }
uint64_t clock_monotonic() { return Qb::kip_clock_us(); }

// A kernel timeout holds 10 bits of mantissa, so a long sleep is rounded down (one
// second to 999,424 us). A sleep of POSIX lasts at least what was asked: the rest is
// slept again until the clock has passed the end.
void sleep_at_least(uint64_t us)
{
  uint64_t const end = clock_monotonic() + us;
  for (uint64_t now = clock_monotonic(); now < end; now = clock_monotonic())
    qb_usleep(end - now);
}


} // namespace

extern "C" {

int clock_gettime(clockid_t id, struct timespec *ts)
{
  Posix::Clock_kind const k = Posix::clock_kind(long(id));
  if (k == Posix::No_clock)
    {
      errno = ENODEV;
      return -1;
    }
  uint32_t sec, nsec;
  Posix::split_us(k == Posix::Realtime ? clock_realtime() : clock_monotonic(), &sec, &nsec);
  ts->tv_sec = time_t(sec);
  ts->tv_nsec = long(nsec);
  return 0;
}

int gettimeofday(struct timeval *tv, void *)
{
  uint64_t const us = clock_realtime();
  tv->tv_sec = time_t(uint32_t(us / 1000000));
  tv->tv_usec = suseconds_t(us % 1000000);
  return 0;
}

time_t time(time_t *t)
{
  time_t const s = time_t(uint32_t(clock_realtime() / 1000000));
  if (t)
    *t = s;
  return s;
}

clock_t clock() { return clock_t(-1); }

int nanosleep(struct timespec const *req, struct timespec *)
{
  if (!req)
    {
      errno = EFAULT;
      return -1;
    }
  uint64_t us;
  if (!Posix::sleep_us(int64_t(req->tv_sec), req->tv_nsec, &us))
    {
      errno = EINVAL;
      return -1;
    }
  sleep_at_least(us);
  return 0;
}

unsigned sleep(unsigned seconds)
{
  sleep_at_least(uint64_t(seconds) * 1000000);
  return 0;
}

int usleep(useconds_t us)
{
  sleep_at_least(uint64_t(us));
  return 0;
}

int sched_yield()
{
  // Zero send and receive timeouts: back at once with a receive timeout.
  qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_INVALID_CAP | QB_OP_RECEIVE, qb_timeout_t{ 0x04000400 });
  return 0;
}

} // extern "C"
