// Booted as the init program: the POSIX calls a started program has, each case
// reported as "posix-test: <case>: ok" or with what went wrong; ends with exit 3.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

int failures;

void report(char const *name, bool ok, char const *why = "")
{
  if (ok)
    printf("posix-test: %s: ok\n", name);
  else
    {
      printf("posix-test: %s: FAILED %s\n", name, why);
      ++failures;
    }
}

long long now_ms(clockid_t id)
{
  timespec ts;
  if (clock_gettime(id, &ts))
    return -1;
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void args(int argc, char **argv)
{
  bool quoted = argc >= 3 && !strcmp(argv[1], "a b") && !strcmp(argv[2], "c");
  report("quoted arguments", quoted);
  bool big = argc >= 4 && strlen(argv[3]) == 5120;
  for (size_t i = 0; big && i < 5120; ++i)
    big = argv[3][i] == 'x';
  report("5 KiB argument", big);
}

void clocks()
{
  long long const before = now_ms(CLOCK_MONOTONIC);
  timespec const req{ 0, 100000000 };
  int const r = nanosleep(&req, nullptr);
  long long const slept = now_ms(CLOCK_MONOTONIC) - before;
  report("nanosleep(100 ms)", r == 0 && before >= 0 && slept >= 100 && slept < 1000);
  timespec ts;
  errno = 0;
  report("clock id 2 refused", clock_gettime(2, &ts) == -1 && errno == ENODEV);
  timespec const bad{ 0, 1000000000 };
  errno = 0;
  report("nanosleep refuses 1e9 ns", nanosleep(&bad, nullptr) == -1 && errno == EINVAL);
  errno = 0;
  report("nanosleep refuses no request", nanosleep(nullptr, nullptr) == -1 && errno == EFAULT);
  long long const t0 = now_ms(CLOCK_REALTIME);
  report("sleep(1)", sleep(1) == 0 && now_ms(CLOCK_REALTIME) - t0 >= 1000);
  time_t stamp = 0;
  report("time", time(&stamp) == stamp && stamp == time(nullptr));
  report("sched_yield", sched_yield() == 0);
}

} // namespace

int main(int argc, char **argv)
{
  args(argc, argv);
  clocks();
  printf("posix-test: done, %d failed\n", failures);
  fflush(stdout);
  return 3;
}
