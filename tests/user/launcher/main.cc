// Booted as the init program: starts rom/hello (or the program named) in a task of its
// own, with a region map made by the memory allocator, and serves as its parent: an
// exit prints "launcher: <path> exited with <value>" and ends the task. With
// --backtrace it starts the backtrace service on a new gate first and hands that gate
// to the program as its debug-event capability.
#include <stdio.h>
#include <initializer_list>
#include <string.h>
#include "ipc/epiface.h"
#include "ipc/parent.h"
#include "ipc/server.h"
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

// The parent of one started program.
class Child : public Qb::Epiface_t<Child, Tavo::Parent>
{
public:
  char const *path = nullptr;
  qb_cap_sel_t task = QB_INVALID_CAP, thread = QB_INVALID_CAP;

  qb_msg_tag_t op_dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
  {
    Tavo::Parent::Signal s;
    if (int const e = Tavo::Parent::decode(tag, u, &s))
      return qb_msg_tag(e, 0, 0, 0);
    if (s.signal != Tavo::Parent::Sig_exit)
      return qb_msg_tag(0, 0, 0, 0);
    printf("launcher: %s exited with %lu\n", path, static_cast<unsigned long>(s.value));
    fflush(stdout);
    // Its thread first, so that nothing of it runs in a task that is going.
    for (qb_cap_sel_t c : { thread, task })
      if (!qb_cap_is_invalid(c))
        Tavo::Util::cap_alloc().release(c, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
    task = thread = QB_INVALID_CAP;
    return qb_msg_tag(-QB_ENOREPLY, 0, 0, 0);
  }
};

Qb::Counting_cap_alloc_iface server_caps;
Child children[2];

// A start with child as its parent; false after the start's own message.
bool start_child(Tavo::Util::Registry_server &server, Child &child, char const *const *args, unsigned n,
                 Start_extras extras)
{
  child.path = args[0];
  extras.parent = server.registry()->register_obj(&child);
  extras.task = &child.task;
  extras.thread = &child.thread;
  if (qb_cap_is_invalid(extras.parent))
    {
      printf("launcher: no parent gate for %s\n", args[0]);
      return false;
    }
  return start_program("launcher", args, n, extras) >= 0;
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
  Tavo::Util::Registry_server server(Tavo::env()->main_thread, Tavo::env()->factory, &server_caps);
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
      if (qb_cap_is_invalid(gate) || !start_child(server, children[0], bt_args, 1, service))
        return 1;
      printf("launcher: started rom/backtracer\n");
      extras.dbg_events = gate;
    }
  if (!start_child(server, children[1], args, unsigned(num_args), extras))
    return 1;
  printf("launcher: started %s\n", prog);
  fflush(stdout);
  server.loop();
}
