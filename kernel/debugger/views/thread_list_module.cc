// "l": the thread lists; "lp" every present thread in creation order, "lr" CPU 0's
// ready queue, "lc" a CPU's ready queue (refusing CPUs that are not online), each
// a list sorted as Space cycles; "threadlist" prints them. "ls" the sender
// lists, "lt" the timeouts.
#include "core/sched/ready_queue.h"
#include "core/sched/sched_context.h"
#include "core/thread_state.h"
#include "core/timeout/timeout.h"
#include "debugger/telv.h"
#include "debugger/kobject_handler.h"
#include "debugger/telv_list.h"
#include "debugger/views/tcb_view.h"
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

// The line of a thread; e is null for a kernel thread that is no kernel object (a
// CPU's idle thread).
void line_text(String_buffer &b, Kobject_debug_entry const *e, Thread *t, bool long_lines)
{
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
}

void thread_line(Kobject_debug_entry const *e, Thread *t, bool long_lines)
{
  char line[256];
  String_buffer b(line, sizeof(line));
  line_text(b, e, t, long_lines);
  Telv::printf("%s\033[K\n", line);
}

// The threads of a list in list order, and the order they are shown in.
struct Entry { Kobject_debug_entry const *e; Thread *t; };
enum : unsigned { Max_threads = 512 };
Entry entries[Max_threads];
unsigned order[Max_threads];
unsigned count;
unsigned sort_mode;
char const *const sort_names[] = { "(unsorted)", "(prio-sorted)", "(tid-sorted)", "(space-sorted)" };
enum : unsigned { Sort_modes = sizeof(sort_names) / sizeof(sort_names[0]) };

void add(Kobject_debug_entry const *e, Thread *t)
{
  if (count < Max_threads)
    entries[count++] = Entry{ e, t };
}

void collect_present()
{
  count = 0;
  for (Kobject_debug_entry const *e = Kobject_debug_entry::first(); e; e = e->next())
    if (Thread_object *t = thread_of(e))
      add(e, t);
}

// CPU 0's ready queue: from the highest priority down, each ring in queue order.
void collect_ready()
{
  count = 0;
  Ready_queue const &q = Sched_context::rq.cpu(Cpu_number(0));
  for (unsigned p = Ready_queue::Num_prios; p-- > 0;)
    {
      Sched_context *h = q.head(p);
      // A ring ends where it wraps round to its head.
      for (Sched_context *s = h; s && count < Max_threads;)
        {
          add(Thread_info::entry_of(s->owner()), static_cast<Thread *>(s->owner()));
          s = s->next_queued();
          if (s == h)
            break;
        }
    }
}

Mword sort_key(Entry const &x)
{
  Mword id = 0;
  switch (sort_mode)
    {
    case 1: return x.t->sched() ? x.t->sched()->prio() : 0;
    case 2: return x.e ? x.e->dbg_id() : 0;
    default: return Thread_info::task_id(x.t, &id) ? id : 0;
    }
}

void sort_entries()
{
  static Mword keys[Max_threads];
  for (unsigned i = 0; i < count; ++i)
    {
      keys[i] = sort_mode ? sort_key(entries[i]) : 0;
      order[i] = i;
    }
  if (sort_mode)
    Thread_text::sorted_order(keys, count, order);
}

void print_list(bool long_lines)
{
  Telv::putchar('\n');
  header();
  for (unsigned i = 0; i < count; ++i)
    thread_line(entries[i].e, entries[i].t, long_lines);
}

class Thread_screen final : public Telv_list
{
public:
  explicit Thread_screen(bool ready) : _ready(ready) {}

  char const *show_mode() const override
  {
    static char text[40];
    String_buffer b(text, sizeof(text));
    b.printf("%s %-15s", _ready ? "ready list" : "present list", sort_names[sort_mode]);
    return text;
  }
  void next_mode() override
  {
    sort_mode = (sort_mode + 1) % Sort_modes;
    sort_entries();
  }
  Item begin() const override { return count ? &order[0] : nullptr; }
  char const *title() const override
  {
    return "\033[33;1m   id  cpu    name             pr     sp  wait    to state\033[m";
  }
  void show_item(String_buffer *line, String_buffer *, Item item) const override
  {
    if (line)
      {
        Entry const &x = entries[*static_cast<unsigned const *>(item)];
        line_text(*line, x.e, x.t, false);
      }
  }
  bool seek(int dir, Item *item) const override
  {
    unsigned i = unsigned(static_cast<unsigned const *>(*item) - order);
    if ((dir < 0 && i == 0) || (dir > 0 && i + 1 >= count))
      return false;
    *item = &order[dir < 0 ? i - 1 : i + 1];
    return true;
  }
  bool enter_item(Item item) override
  {
    return Telv_tcb::show(entries[*static_cast<unsigned const *>(item)].t, 1);
  }
  // Keys of the browser's handlers on the selected thread ("z", "S", "o", "m").
  bool handle_key(Item item, int key) override
  {
    Kobject_debug_entry const *e = entries[*static_cast<unsigned const *>(item)].e;
    if (!e)
      return false;
    Telv::cursor(3, 1);
    return Telv_kobject_registry::kernel().offer_key(const_cast<Kobject_debug_entry *>(e), key);
  }

private:
  bool _ready;
};

void list_screen(bool ready)
{
  if (ready)
    collect_ready();
  else
    collect_present();
  sort_entries();
  Thread_screen s(ready);
  s.show();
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
          list_screen(true);
        return Done;
      }
    if (id == Threadlist_cmd)
      {
        if (letter == 'r')
          collect_ready();
        else
          collect_present();
        print_list(true);
        return Done;
      }
    switch (letter)
      {
      case 'p':
        list_screen(false);
        return Done;
      case 'r':
        list_screen(true);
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
