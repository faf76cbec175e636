// From the start of a program's launch to its first line: booted as the init program,
// this program reads the cycle counter and starts itself again in a task of its own
// (the runtime, then the program loaded by it), handing the reading over as its
// argument; the second instance prints the difference first thing.
#include <stdio.h>
#include <stdlib.h>
#include "cycles.h"
#include "launch.h"
#include "sys/sys.h"

namespace {

char stamp[12];

void stamp_now() { snprintf(stamp, sizeof(stamp), "%lx", static_cast<unsigned long>(cycles())); }

} // namespace

int main(int argc, char **argv)
{
  qb_umword_t const now = cycles();
  if (argc > 1)
    {
      qb_umword_t const start = qb_umword_t(strtoul(argv[1], nullptr, 16));
      printf("init_start_to_hello: %lu instructions\n", static_cast<unsigned long>(now - start));
      printf("init hello bench done\n");
      return 0;
    }
  char const *args[] = { "rom/init-hello-bench", stamp };
  if (start_program("bench", args, 2, stamp_now) < 0)
    return 1;
  for (;;)
    qb_sleep(1000);
}
