// Booted as the init program: starts rom/hello (or the program named) in a task of its
// own, with a region map made by the memory allocator, and serves as its parent: an
// exit prints "launcher: <path> exited with <value>" and ends the task. With
// --backtrace it starts the backtrace service on a new gate first, with a log and a
// scheduler of its own, and hands that gate to the program as its debug-event
// capability. Programs separated by "--then" run one after another: the next starts
// when the one before has exited.
#include <stdio.h>
#include <initializer_list>
#include <string.h>
#include "ipc/epiface.h"
#include "ipc/parent.h"
#include "ipc/server.h"
#include "launch.h"
#include "qb/ops.h"
#include "qb/protocols.h"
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

bool start_next();

// The parent of one started program.
class Child : public Qb::Epiface_t<Child, Tavo::Parent>
{
public:
  char const *path = nullptr;
  qb_cap_sel_t task = QB_INVALID_CAP, thread = QB_INVALID_CAP;
  bool next_on_exit = false;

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
    if (next_on_exit)
      start_next();
    return qb_msg_tag(-QB_ENOREPLY, 0, 0, 0);
  }
};

enum : unsigned { Max_progs = 8, Max_args = 8 };

Qb::Counting_cap_alloc_iface server_caps;
Tavo::Util::Registry_server *server;
Child service_child, children[Max_progs];

// The programs to run in turn, each with its arguments.
struct Program
{
  char const *args[Max_args];
  unsigned num_args = 0;
};
Program programs[Max_progs];
unsigned num_programs = 0, next_program = 0;
Start_extras program_extras;

// An object the memory allocator makes, into a new slot; QB_INVALID_CAP on failure.
template<typename PUT>
qb_cap_sel_t mem_object(int kind, PUT put_args)
{
  qb_cap_sel_t const c = Tavo::Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(c))
    return c;
  Qb::Factory_create_msg m(Tavo::Mem_alloc_cap, c, kind);
  if (!put_args(m) || m.send() < 0)
    {
      Tavo::Util::cap_alloc().free(c);
      return QB_INVALID_CAP;
    }
  return c;
}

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

// Starts the next program of the list; false when none is left or its start failed.
bool start_next()
{
  while (next_program < num_programs)
    {
      Program const &p = programs[next_program];
      Child &c = children[next_program++];
      c.next_on_exit = true;
      if (start_child(*server, c, p.args, p.num_args, program_extras))
        {
          printf("launcher: started %s\n", p.args[0]);
          fflush(stdout);
          return true;
        }
    }
  return false;
}

// The backtrace service on a new gate, with a log tagged "backtracer" (bright black)
// and a scheduler proxy of its own; the gate, or QB_INVALID_CAP.
qb_cap_sel_t start_backtracer()
{
  qb_cap_sel_t const gate = new_gate();
  qb_cap_sel_t const log = mem_object(QB_PROTO_LOG, [](Qb::Factory_create_msg &m) {
    return m.put("backtracer") && m.put("n") && m.put("show");
  });
  qb_cap_sel_t const sched = mem_object(QB_PROTO_SCHEDULER, [](Qb::Factory_create_msg &m) {
    return m.put(qb_umword_t(0xff)) && m.put(qb_umword_t(0xfc));
  });
  if (qb_cap_is_invalid(gate) || qb_cap_is_invalid(log) || qb_cap_is_invalid(sched))
    {
      printf("launcher: no gate, log or scheduler for rom/backtracer\n");
      return QB_INVALID_CAP;
    }
  // The service binds the gate to its own thread: it gets the gate's control right.
  Start_extras::Cap const caps[] = { { "backtracer", gate, Gate_ctl_right } };
  Start_extras service;
  service.caps = caps;
  service.num_caps = 1;
  service.log = log;
  service.scheduler = sched;
  char const *bt_args[] = { "rom/backtracer" };
  if (!start_child(*server, service_child, bt_args, 1, service))
    return QB_INVALID_CAP;
  printf("launcher: started rom/backtracer\n");
  return gate;
}

} // namespace

int main(int argc, char **argv)
{
  bool const backtrace = argc > 1 && !strcmp(argv[1], "--backtrace");
  int i = backtrace ? 2 : 1;
  // Each program's own arguments follow its path, up to the next "--then".
  for (; i < argc && num_programs < Max_progs; ++num_programs)
    {
      Program &p = programs[num_programs];
      for (; i < argc && strcmp(argv[i], "--then"); ++i)
        if (p.num_args < Max_args)
          p.args[p.num_args++] = argv[i];
      if (i < argc)
        ++i;
      if (!p.num_args)
        --num_programs;
    }
  if (!num_programs)
    {
      programs[0].args[0] = "rom/hello";
      programs[0].num_args = num_programs = 1;
    }
  Tavo::Util::Registry_server s(Tavo::env()->main_thread, Tavo::env()->factory, &server_caps);
  server = &s;
  if (backtrace)
    {
      program_extras.dbg_events = start_backtracer();
      if (qb_cap_is_invalid(program_extras.dbg_events))
        return 1;
    }
  if (!start_next())
    return 1;
  s.loop();
}
