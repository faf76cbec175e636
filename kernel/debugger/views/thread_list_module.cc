// "l": the thread lists; "lp" (and "threadlist") every present thread in creation
// order, "lr" (and "threadlist r") CPU 0's ready queue, "lc" a CPU's ready queue
// (refusing CPUs that are not online), "ls" the sender lists, "lt" the timeouts.
#include "core/sched/ready_queue.h"
#include "core/sched/sched_context.h"
#include "core/thread_state.h"
#include "core/timeout/timeout.h"
#include "debugger/telv.h"
#include "debugger/views/thread_info.h"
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

using Thread_info::thread_of;

void header()
{
  Telv::printf("%s   id  cpu    name             pr     sp  wait    to%s state\033[m\033[K\n",
               "\033[33;1m", "");
}

// e is null for a kernel thread that is no kernel object (a CPU's idle thread).
void thread_line(Kobject_debug_entry const *e, Thread *t, bool long_lines)
{
  char line[256];
  String_buffer b(line, sizeof(line));
  if (e)
    b.printf("%5lx", ul(e->dbg_id()));
  else
    b.printf("%5s", "-");
  b.printf(" %3u", unsigned(t->home_cpu().value()));
  if (t->get_cpu().value() != t->home_cpu().value())
    b.printf(":%-3u ", unsigned(t->get_cpu().value()));
  else
    b.printf("     ");
  Telv_kobject_names const *n = e ? Telv_kobject_names::of(e) : nullptr;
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
  Mword st = t->state(false);
  if (Thread_info::pure_receive(st))
    Thread_info::partner_print(b, t, 5);
  else if ((st & Thread_send_wait) && t->ipc_partner())
    {
      Thread_info::object_print(b, reinterpret_cast<Address>(t->ipc_partner()), 5);
      b.printf(" ");
    }
  else
    b.printf("      ");
  if (Timeout *to = t->timeout(); to && to->is_set() && (st & (Thread_send_wait | Thread_receive_wait)))
    {
      char text[16];
      String_buffer tb(text, sizeof(text));
      Signed64 left = Signed64(to->wakeup() - Telv::clock_us());
      if (left <= 0)
        tb.printf("over");
      else
        Telv::print_time_us_short(tb, Unsigned64(left));
      b.printf(" %-5s", text);
    }
  else
    b.printf("      ");
  unsigned used = 5 + 4 + 5 + 15 + 5 + 7 + 6 + 6;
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

// CPU 0's ready queue: from the highest priority down, each ring in queue order,
// then round to the top again, up to where the walk began.
void ready_list(bool long_lines)
{
  Telv::putchar('\n');
  header();
  Ready_queue const &q = Sched_context::rq.cpu(Cpu_number(0));
  unsigned shown = 0;
  enum : unsigned { Max_shown = 4096 };
  for (unsigned p = Ready_queue::Num_prios; p-- > 0;)
    {
      Sched_context *h = q.head(p);
      if (!h)
        continue;
      Sched_context *s = h;
      do
        {
          thread_line(Thread_info::entry_of(s->owner()), static_cast<Thread *>(s->owner()),
                      long_lines);
          s = s->next_queued();
        }
      while (s && s != h && ++shown < Max_shown);
    }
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
        else
          ready_list(false);
        return Done;
      }
    if (id == Threadlist_cmd)
      {
        if (letter == 'r')
          ready_list(true);
        else
          present_list(true);
        return Done;
      }
    switch (letter)
      {
      case 'p':
        present_list(false);
        return Done;
      case 'r':
        ready_list(false);
        return Done;
      case 's':
        Telv::run_command_string("ls", -1);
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
