// Booted as the init program: the POSIX calls a started program has, each case
// reported as "posix-test: <case>: ok" or with what went wrong; ends with exit 3.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include "ipc/clients.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/invoke.h"
#include "sys/sys.h"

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

// A fresh region map of the root task, made by the memory allocator.
int create_rm(qb_cap_sel_t slot)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = TAVO_PROTO_RM;
  u->buf_desc = 0;
  u->br[0] = (slot & QB_CAP_MASK) | QB_RCV_BUF_SINGLE_CAP;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0), Tavo::Mem_alloc_cap | QB_OP_CALL), u);
}

// The own capability src again at dst with only the read right.
int map_read_only(qb_cap_sel_t src, qb_cap_sel_t dst)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_MAP;
  u->mr[1] = dst | QB_MAP_ITEM_MAP;
  u->mr[2] = qb_fpage_obj(src, 0, QB_CAP_RIGHT_R).raw;
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = qb_fpage_obj(Tavo::Task_cap, 0, 0x7).raw;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0), Tavo::Task_cap | QB_OP_CALL), u);
}

// Requests a region map refuses, and the map still serving after them.
void region_map()
{
  auto &caps = Tavo::Util::cap_alloc();
  qb_cap_sel_t const rm = caps.alloc(), ro = caps.alloc(), ds = caps.alloc();
  if (create_rm(rm) < 0 || map_read_only(rm, ro) < 0 || Tavo::Mem_alloc::alloc(Tavo::Mem_alloc_cap, 0x2000, ds) < 0)
    {
      report("region map", false, "no map");
      return;
    }
  qb_cap_sel_t const d = ds | QB_CAP_RIGHTS_RWS;
  struct Case { char const *name; qb_cap_sel_t rm; qb_addr_t start; qb_umword_t size, flags; unsigned align; int want; };
  Case const cases[] = {
    { "attach aligned 2^40", rm, 0x10000000, 0x2000, 0x6, 40, -22 },
    { "attach wrapping", rm, 0xfffff000, 0x2000, 0x6, 12, -22 },
    { "attach of size 0", rm, 0x10000000, 0, 0x6, 12, -22 },
    { "attach as pager", rm, 0x10000000, 0x2000, 0x406, 12, -22 },
    { "attach through read-only", ro, 0x10000000, 0x2000, 0x6, 12, -13 },
    { "attach after refusals", rm, 0x10000000, 0x2000, 0x6, 12, 0 },
  };
  for (Case const &c : cases)
    {
      qb_addr_t start = c.start;
      int const r = Tavo::Rm::attach_named(c.rm, &start, c.size, c.flags, d, 0, c.align, QB_INVALID_CAP, "t", 0);
      char why[32];
      snprintf(why, sizeof(why), "got %d", r);
      report(c.name, c.want ? r == c.want : r >= 0 && start == c.start, why);
    }
}

} // namespace

int main(int argc, char **argv)
{
  args(argc, argv);
  clocks();
  region_map();
  printf("posix-test: done, %d failed\n", failures);
  fflush(stdout);
  return 3;
}
