// Booted as the init program: starts rom/hello in a task of its own, with a region map
// made by the memory allocator and the own parent, and waits while it greets. With
// --backtrace it starts the backtrace service on a new gate first and hands that gate
// to the program as its debug-event capability.
#include <stdio.h>
#include <string.h>
#include "launch.h"
#include "qb/ops.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/sys.h"

namespace {

enum : unsigned { Gate_ctl_right = 0x20 };

// A gate bound to no thread yet: the service binds it to its own.
qb_cap_sel_t new_gate()
{
  qb_cap_sel_t const g = Tavo::Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(g) || Qb::Factory_create_msg(Tavo::env()->factory, g, QB_FACTORY_KIND_GATE).send() < 0)
    return QB_INVALID_CAP;
  return g;
}

} // namespace

int main(int argc, char **argv)
{
  bool const backtrace = argc > 1 && !strcmp(argv[1], "--backtrace");
  int const first = backtrace ? 2 : 1;
  char const *prog = argc > first ? argv[first] : "rom/hello";
  // The program's own arguments follow its path.
  enum : int { Max_args = 8 };
  char const *args[Max_args] = { prog };
  int num_args = 1;
  for (int i = first + 1; i < argc && num_args < Max_args; ++i)
    args[num_args++] = argv[i];
  Start_extras extras;
  if (backtrace)
    {
      qb_cap_sel_t const gate = new_gate();
      // The service binds the gate to its own thread: it gets the gate's control right.
      Start_extras::Cap const caps[] = { { "backtracer", gate, Gate_ctl_right } };
      Start_extras service;
      service.caps = caps;
      service.num_caps = 1;
      char const *bt_args[] = { "rom/backtracer" };
      if (qb_cap_is_invalid(gate) || start_program("launcher", bt_args, 1, service) < 0)
        return 1;
      printf("launcher: started rom/backtracer\n");
      extras.dbg_events = gate;
    }
  if (start_program("launcher", args, unsigned(num_args), extras) < 0)
    return 1;
  printf("launcher: started %s\n", prog);
  for (;;)
    qb_sleep(1000);
}
