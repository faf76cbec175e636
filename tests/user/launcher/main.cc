// Booted as the init program: starts rom/hello in a task of its own, with a region map
// made by the memory allocator and the own parent, and waits while it greets.
#include <stdio.h>
#include "launch.h"
#include "sys/sys.h"

int main(int argc, char **argv)
{
  char const *prog = argc > 1 ? argv[1] : "rom/hello";
  char const *args[] = { prog };
  if (start_program("launcher", args, 1) < 0)
    return 1;
  printf("launcher: started %s\n", prog);
  for (;;)
    qb_sleep(1000);
}
