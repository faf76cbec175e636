// From the start of the init program to the first program it starts: booted first,
// this program reads the cycle counter and launches rom/tesk, whose command-line
// statement starts this program again from Lua through the default loader, handing the
// reading over as its argument; the second instance prints the difference first thing.
#include <stdio.h>
#include <stdlib.h>
#include "cycles.h"
#include "launch.h"
#include "sys/sys.h"

namespace {

char statement[96];

void stamp_now()
{
  snprintf(statement, sizeof(statement), "require('Qb').default_loader:start({}, 'rom/tesk-first-bench %lx')",
           static_cast<unsigned long>(cycles()));
}

} // namespace

int main(int argc, char **argv)
{
  qb_umword_t const now = cycles();
  if (argc > 1)
    {
      qb_umword_t const start = qb_umword_t(strtoul(argv[1], nullptr, 16));
      printf("tesk_start_to_first_program: %lu instructions\n", static_cast<unsigned long>(now - start));
      printf("tesk first program bench done\n");
      return 0;
    }
  char const *args[] = { "rom/tesk", "-e", statement };
  if (start_program("bench", args, 3, stamp_now) < 0)
    return 1;
  for (;;)
    qb_sleep(1000);
}
