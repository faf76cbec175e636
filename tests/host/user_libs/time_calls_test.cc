// The time calls' arithmetic: a clock's microseconds as seconds and nanoseconds, and
// sleep requests turned into microseconds or refused.
#include <gtest/gtest.h>
#include "posix/time_calls.h"

namespace {

TEST(Time_calls, ClockCountsSplitIntoSecondsAndNanoseconds)
{
  struct Case { uint64_t us; uint32_t sec, nsec; };
  Case const cases[] = {
    { 2500001, 2, 500001000 },
    { 0, 0, 0 },
    { 999999, 0, 999999000 },
    { (uint64_t(1) << 32) * 1000000 + 7, 0, 7000 },   // seconds cut to 32 bits
  };
  for (Case const &c : cases)
    {
      uint32_t sec, nsec;
      Posix::split_us(c.us, &sec, &nsec);
      EXPECT_EQ(sec, c.sec) << c.us;
      EXPECT_EQ(nsec, c.nsec) << c.us;
    }
}

TEST(Time_calls, ClockIdsAreTheCLibrarys)
{
  struct Case { long id; Posix::Clock_kind kind; };
  Case const cases[] = {
    { 0, Posix::Realtime }, { 1, Posix::Realtime }, { 4, Posix::Monotonic },
    { 2, Posix::No_clock }, { 3, Posix::No_clock }, { 5, Posix::No_clock }, { -1, Posix::No_clock },
  };
  for (Case const &c : cases)
    EXPECT_EQ(Posix::clock_kind(c.id), c.kind) << c.id;
}

TEST(Time_calls, SleepRequestsInMicrosecondsOrRefused)
{
  struct Case { int64_t sec; long nsec; bool ok; uint64_t us; };
  Case const cases[] = {
    { 0, 999999999, true, 999999 },
    { 0, 1000000000, false, 0 },
    { 0, -1, false, 0 },                       // taken unsigned: past the limit
    { -1, 0, false, 0 },
    { 0, 100000000, true, 100000 },
    { 0x7fffffff, 0, true, uint64_t(0x7fffffff) * 1000000 },
  };
  for (Case const &c : cases)
    {
      uint64_t us = 0;
      EXPECT_EQ(Posix::sleep_us(c.sec, c.nsec, &us), c.ok) << c.sec << " " << c.nsec;
      if (c.ok)
        {
          EXPECT_EQ(us, c.us) << c.sec << " " << c.nsec;
        }
    }
}

} // namespace
