// "l": the thread lists; "lp" (and "threadlist") every present thread in creation
// order, "lc" refuses CPUs that are not online, "lt" the timeouts. The ready list
// is not built yet ("lr", "threadlist r" and "lc0" show nothing).
#include "core/sched/sched_context.h"
#include "debugger/kobject_names.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/views/thread_text.h"
#include "objects/base/kobject.h"
#include "objects/ipc/thread_object.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

typedef unsigned long ul;

Thread_object *thread_of(Kobject_debug_entry const *e)
{
  return kobject_cast<Thread_object>(Kobject::from_dbg(const_cast<Kobject_debug_entry *>(e)));
}

void header()
{
  Telv::printf("%s   id  cpu    name             pr     sp  wait    to%s state\033[m\033[K\n",
               "\033[33;1m", "");
}

void thread_line(Kobject_debug_entry const *e, Thread_object *t, bool long_lines)
{
  char line[256];
  String_buffer b(line, sizeof(line));
  b.printf("%5lx %3u     ", ul(e->dbg_id()), unsigned(t->home_cpu().value()));
  Telv_kobject_names const *n = Telv_kobject_names::of(e);
  if (n && n->name()[0])
    b.printf("%-*.*s", 15, 15, n->name());
  else
    b.printf("%-*s", 15, "-----");
  b.printf("  %2lx ", ul(t->sched() ? t->sched()->prio() : 0));
  Task *task = Task::from_space(Space::of(t));
  if (task)
    b.printf(" %5lx ", ul(task->dbg_id()));
  else
    b.printf(" ----- ");
  b.printf("      ");
  unsigned used = 5 + 4 + 5 + 15 + 5 + 7 + 6;
  unsigned width = long_lines ? 72 : (Telv::state().width > used ? Telv::state().width - used : 0);
  b.printf(" ");
  Thread_text::state_text(b, t->state(false), 0, 0, width);
  Telv::printf("%s\033[K\n", line);
}

void present_list(bool long_lines)
{
  Telv::putchar('\n');
  header();
  for (Kobject_debug_entry const *e = Kobject_debug_entry::first(); e; e = e->next())
    if (Thread_object *t = thread_of(e))
      thread_line(e, t, long_lines);
}

class Thread_list_module : public Telv_module
{
public:
  Thread_list_module() : Telv_module("INFO") {}

  int action(int id, void *&args, char const *&fmt, int &) override
  {
    if (fmt == cpu_fmt)
      {
        if (cpu != 0)
          Telv::printf("\nCPU %u is not online!\n", unsigned(cpu));
        return Done;
      }
    if (id == Threadlist_cmd)
      {
        if (letter != 'r')
          present_list(true);
        return Done;
      }
    switch (letter)
      {
      case 'p':
        present_list(false);
        return Done;
      case 'c':
        fmt = cpu_fmt;
        args = &cpu;
        return More_input;
      case 't':
        Telv::run_command_string("lt", -1);
        return Done;
      default:
        return Done;
      }
  }
  int num_cmds() const override { return 2; }
  Cmd const *cmds() const override { return table; }

private:
  enum { List_cmd, Threadlist_cmd };
  static char letter;
  static Mword cpu;
  static char const cpu_fmt[];
  static Cmd const table[2];
};

char Thread_list_module::letter;
Mword Thread_list_module::cpu;
char const Thread_list_module::cpu_fmt[] = " cpu=%i\n";

Telv_module::Cmd const Thread_list_module::table[2] = {
  { List_cmd, "l", "list", "%C", "l{r|p}\tshow ready/present list", &letter },
  { Threadlist_cmd, nullptr, "threadlist", "%C", nullptr, &letter },
};

Static_object<Thread_list_module> thread_list_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { thread_list_module.construct(); }
