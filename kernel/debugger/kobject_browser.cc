// The kernel-object browser: "K" (one object by address), "Q" (every object in a
// list with modes), the "%q" input, the type names and the summary line, and the
// object lookups the trace-entry printers ask for.
#include "debugger/kobject_browser.h"
#include "debugger/kobject_names.h"
#include "debugger/string_buffer.h"
#include "debugger/tbuf_output.h"
#include "debugger/telv_core.h"
#include "debugger/telv_list.h"
#include "debugger/telv_module.h"
#include "objects/base/factory.h"
#include "objects/base/kobject.h"
#include "objects/base/kobject_debug_entry.h"
#include "objects/ipc/ipc_gate.h"
#include "objects/ipc/thread_object.h"
#include "objects/irq/icu.h"
#include "objects/irq/irq_object.h"
#include "objects/services/scheduler.h"
#include "objects/services/vlog.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

struct Type_name { Kobject_type_info const *type; char const *name; };

Type_name const type_names[] = {
  { &Vlog::type_info, "Vlog" },
  { &Factory::type_info, "\033[33;1mFactory\033[m" },
  { &Thread_object::type_info, "\033[32mThread\033[m" },
  { &Ipc_gate_obj::type_info, "\033[35mGate\033[m" },
  { &Ipc_gate::type_info, "\033[35mGate\033[m" },
  { &Task::type_info, "\033[31mTask\033[m" },
  { &Pfc::type_info, "Icu/Pfc" },
  { &Scheduler::type_info, "\033[34mSched\033[m" },
};

char const *type_name(Kobject_type_info const *t)
{
  for (Type_name const &n : type_names)
    if (n.type == t)
      return n.name;
  return "\033[31;1mNO TYPE\033[m";
}

bool is_a(Kobject_debug_entry const *e, Kobject_type_info const *t)
{
  Kobject_dyn_type d = e->dyn_type();
  Mword off;
  return d.type == t || kobject_dyn_cast(d.type, t, 0, &off);
}

// The T part of the object whose debug entry e is, or null when it is no T.
template<typename T> T *entry_cast(Kobject_debug_entry const *e)
{
  Kobject_dyn_type d = e->dyn_type();
  Mword held = reinterpret_cast<Mword>(e);
  Mword r;
  if (!kobject_dyn_cast(d.type, &T::type_info, held - reinterpret_cast<Mword>(d.start), &r))
    return nullptr;
  return reinterpret_cast<T *>(held - r);
}

// What a factory or a gate adds to its summary line: use and limit; label and bound
// thread (a label with a low bit set stands out).
void type_summary(String_buffer &b, Kobject_debug_entry const *e)
{
  if (Factory *f = entry_cast<Factory>(e))
    b.printf(" c=%lu l=%lu", static_cast<unsigned long>(f->current()),
             static_cast<unsigned long>(f->limit()));
  else if (Ipc_gate *g = entry_cast<Ipc_gate>(e))
    {
      Thread *t = g->thread();
      b.printf(" L=%s%08lx\033[0m D=%lx", (g->label() & 3) ? "\033[36;1m" : "",
               static_cast<unsigned long>(g->label()),
               static_cast<unsigned long>(t ? Kernel_gate_env::debug_id(t) : 0));
    }
}

void summary(String_buffer &b, Kobject_debug_entry const *e, bool dense)
{
  Kobject_dyn_type d = e->dyn_type();
  b.printf(dense ? "%lx %lx [%-*s]" : "%8lx %08lx [%-*s]", static_cast<unsigned long>(e->dbg_id()),
           static_cast<unsigned long>(reinterpret_cast<Address>(d.start)), 0, type_name(d.type));
  type_summary(b, e);
  if (Telv_kobject_names const *n = Telv_kobject_names::of(e))
    b.printf(" {\033[1m%-.*s\033[m}", int(Telv_kobject_names::Name_size), n->name());
}

// The modes of the object list.
struct Filter { char const *title; bool (*keep)(Kobject_debug_entry const *); };
bool keep_all(Kobject_debug_entry const *) { return true; }
bool keep_irqs(Kobject_debug_entry const *e) { return is_a(e, &Irq::type_info); }
bool keep_tasks_threads(Kobject_debug_entry const *e)
{
  return is_a(e, &Task::type_info) || is_a(e, &Thread_object::type_info);
}
Filter const filters[] = {
  { "[ALL]", keep_all }, { "[IRQs]", keep_irqs }, { "[Tasks + Threads]", keep_tasks_threads },
};
unsigned mode;   // lasts from one "Q" to the next

class Object_list : public Telv_list
{
public:
  char const *show_mode() const override { return filters[mode].title; }
  void next_mode() override { mode = (mode + 1) % (sizeof(filters) / sizeof(filters[0])); }
  Item begin() const override { return first_from(Kobject_debug_entry::first()); }
  char const *title() const override { return "[Objects]"; }
  void show_item(String_buffer *line, String_buffer *, Item item) const override
  {
    if (line)
      summary(*line, static_cast<Kobject_debug_entry const *>(item), false);
  }
  bool seek(int dir, Item *item) const override
  {
    auto const *e = static_cast<Kobject_debug_entry const *>(*item);
    Kobject_debug_entry const *n = nullptr;
    if (dir > 0)
      n = first_from(e->next());
    else
      for (Kobject_debug_entry const *p = begin_entry(); p && p != e; p = first_from(p->next()))
        n = p;
    if (!n)
      return false;
    *item = n;
    return true;
  }
  Item anchor(Item item) const override
  {
    auto const *e = static_cast<Kobject_debug_entry const *>(item);
    return e && filters[mode].keep(e) ? item : begin();
  }

private:
  static Kobject_debug_entry const *first_from(Kobject_debug_entry const *e)
  {
    while (e && !filters[mode].keep(e))
      e = e->next();
    return e;
  }
  static Kobject_debug_entry const *begin_entry() { return first_from(Kobject_debug_entry::first()); }
};

class Browser_module : public Telv_module
{
public:
  Browser_module() : Telv_module("INFO") {}

  int action(int id, void *&, char const *&, int &) override
  {
    if (id == List)
      {
        Object_list list;
        list.show();
        return Done;
      }
    Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(address);
    if (!e)
      {
        Telv::puts("\nNot a kobj.\n");
        return Done;
      }
    Telv::puts("\nKobj w/o handler: ");
    char text[128];
    String_buffer b(text, sizeof(text));
    summary(b, e, false);
    Telv::printf("%s\n", text);
    return Done;
  }
  int num_cmds() const override { return 2; }
  Cmd const *cmds() const override { return table; }

  static Mword address;

private:
  enum { Show, List };
  static Cmd const table[2];
};

Mword Browser_module::address;

Telv_module::Cmd const Browser_module::table[2] = {
  { Show, "K", "kobj", "%p", "K<kobj_ptr>\tshow information for kernel object", &Browser_module::address },
  { List, "Q", "listkobj", nullptr, "Q\tshow information for kernel objects", nullptr },
};

Static_object<Browser_module> browser_module;

// "%q": a debug id in hex (at most 8 digits), or "P" and a kernel address inside
// the object; stores the object (its debug entry) or null.
int scan_object(unsigned, void *buf)
{
  Kobject_debug_entry *e = nullptr;
  Mword v;
  bool by_address;
  if (Telv::read_object_ref(&v, &by_address))
    e = by_address ? Kobject_debug_entry::find_by_address(Address(v))
                   : Kobject_debug_entry::find_by_id(v);
  *static_cast<Kobject_debug_entry **>(buf) = e;
  return 0;
}

void context_text(String_buffer &b, Mword ctx, bool with_names)
{
  if (Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(ctx))
    {
      b.printf("%04lx", static_cast<unsigned long>(e->dbg_id()));
      if (with_names)
        {
          Telv_kobject_names const *n = Telv_kobject_names::of(e);
          int w = Telv_kobject_names::Name_size;
          b.printf(" %-*.*s", w, w, n ? n->name() : "");
        }
    }
  else
    b.printf("p:%p", reinterpret_cast<void *>(ctx));
}

bool space_task_id(Mword space, Mword *id)
{
  Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(space);
  if (!e)
    return false;
  *id = e->dbg_id();
  return true;
}

} // namespace

void Telv_kobject::summary(String_buffer &b, Kobject_debug_entry const *e, bool dense)
{
  ::summary(b, e, dense);
}

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  browser_module.construct();
  Telv::register_format_letter('q', scan_object);
  Telv_tbuf_output::context_text = context_text;
  Telv_tbuf_output::space_task_id = space_task_id;
}
