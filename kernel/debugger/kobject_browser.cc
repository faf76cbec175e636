// The kernel-object browser: "K" (one object by address), "Q" (every object in a
// list with modes), the "%q" input, the type names, the registration of the
// handlers, and the object lookups the trace-entry printers ask for.
#include "core/context.h"
#include "debugger/kobject_base_handlers.h"
#include "debugger/kobject_handler.h"
#include "debugger/kobject_kernel_handlers.h"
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
#include "objects/irq/irq_kinds.h"
#include "objects/irq/irq_object.h"
#include "objects/irq/irq_sender.h"
#include "objects/irq/semaphore.h"
#include "objects/services/scheduler.h"
#include "objects/services/vlog.h"
#include "objects/task/task.h"
#include "debugger/views/telv_object.h"
#include "platform/cpu/cpu.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

struct Type_name { Kobject_type_info const *type; char const *name; };

// The dynamic type must match exactly: a kind derived from one of these has no name.
// The IRQ sender and semaphore kinds are asked for their descriptors.
Type_name const type_names[] = {
  { &Vlog::type_info, "Vlog" },
  { &Factory::type_info, "\033[33;1mFactory\033[m" },
  { &Thread_object::type_info, "\033[32mThread\033[m" },
  { &Ipc_gate_obj::type_info, "\033[35mGate\033[m" },
  { &Ipc_gate::type_info, "\033[35mGate\033[m" },
  { &Task::type_info, "\033[31mTask\033[m" },
  { &Pfc::type_info, "Icu/Pfc" },
  { &Scheduler::type_info, "\033[34mSched\033[m" },
  { &Telv_object::type_info, "Telv" },
};

Telv_kobject_registry &registry() { return Telv_kobject_registry::kernel(); }

class Object_list : public Telv_list
{
public:
  explicit Object_list(Telv_object_filter *mode) : _mode(mode) {}
  char const *show_mode() const override { return _mode ? _mode->title : "[Objects]"; }
  void next_mode() override { _mode = registry().next_filter(_mode); }
  Item begin() const override { return first_from(Kobject_debug_entry::first()); }
  char const *title() const override { return "[Objects]"; }
  void show_item(String_buffer *line, String_buffer *detail, Item item) const override
  {
    registry().summary_line(line, detail, false, entry(item));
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
  bool enter_item(Item item) override
  {
    Telv_kobject_handler *h = registry().find(entry(item));
    return !h || h->print_details(entry(item), 1);
  }
  Item follow_link(Item item) const override { return registry().linked_object(entry(item)); }
  bool handle_key(Item item, int key) override
  {
    Telv::cursor(3, 1);
    return registry().offer_key(entry(item), key);
  }
  Item anchor(Item item) const override
  {
    auto const *e = static_cast<Kobject_debug_entry const *>(item);
    return e && keeps(e) ? item : begin();
  }
  Telv_object_filter *mode() const { return _mode; }

private:
  static Kobject_debug_entry *entry(Item i)
  {
    return const_cast<Kobject_debug_entry *>(static_cast<Kobject_debug_entry const *>(i));
  }
  bool keeps(Kobject_debug_entry const *e) const { return !_mode || _mode->passes(e); }
  Kobject_debug_entry const *first_from(Kobject_debug_entry const *e) const
  {
    while (e && !keeps(e))
      e = e->next();
    return e;
  }
  Kobject_debug_entry const *begin_entry() const { return first_from(Kobject_debug_entry::first()); }
  Telv_object_filter *_mode;
};

// The list's modes: every object, tasks and threads ("[IRQs]" comes with "R").
bool keep_tasks_threads(Kobject_debug_entry const *e)
{
  return Telv_kobject::is_a(e, &Task::type_info) || Telv_kobject::is_a(e, &Thread_object::type_info);
}
Telv_object_filter all_filter{ "[ALL]", nullptr };
Telv_object_filter tasks_threads_filter{ "[Tasks + Threads]", keep_tasks_threads };
Telv_object_filter *list_mode;   // lasts from one "Q" to the next

class Browser_module : public Telv_module
{
public:
  Browser_module() : Telv_module("INFO") {}

  int action(int id, void *&, char const *&, int &) override
  {
    if (id == List)
      {
        // A remembered mode that keeps nothing would leave no way to another one.
        if (!list_mode || !Object_list(list_mode).begin())
          list_mode = registry().first_filter();
        Object_list list(list_mode);
        list.show();
        list_mode = list.mode();
        return Done;
      }
    Telv::putchar('\n');
    Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(address);
    if (!e)
      {
        Telv::puts("Not a kobj.\n");
        return Done;
      }
    if (Telv_kobject_handler *h = registry().find(e))
      h->print_details(e, 0);
    else
      {
        Telv::puts("Kobj w/o handler: ");
        char text[160];
        String_buffer b(text, sizeof(text));
        registry().summary_line(&b, nullptr, false, e);
        Telv::puts(text);
      }
    Telv::putchar('\n');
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
Static_object<Telv_base_request_handler> base_requests;
Static_object<Telv_names_handler> names;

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

bool is_kernel_thread(Mword ctx)
{
  Mword online = Cpu::online_mask();
  for (unsigned c = 0; c < Cpu_number::Max_cpus; ++c)
    if ((online & (Mword(1) << c)) && Mword(Context::kernel_context(Cpu_number(c))) == ctx)
      return true;
  return false;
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
    {
      // The CPUs' kernel threads are no kernel objects; they have no name either.
      b.printf("p:%p", reinterpret_cast<void *>(ctx));
      if (with_names && is_kernel_thread(ctx))
        b.printf(" {KERNEL}");
    }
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

char const *Telv_kobject::type_name(Kobject_debug_entry const *o)
{
  Kobject_type_info const *t = o->dyn_type().type;
  if (t == Irq_kinds::sender_type())
    return Irq_sender_defs::type_name;
  if (t == Irq_kinds::semaphore_type())
    return Semaphore_defs::type_name;
  for (Type_name const &n : type_names)
    if (n.type == t)
      return n.name;
  return "\033[31;1mNO TYPE\033[m";
}

// Handlers are registered in this order; it is the order of what the summary line
// adds and of the handlers a request or a key is offered to.
KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  Telv_kobject_registry &r = registry();
  base_requests.construct();
  names.construct();
  r.add(base_requests.get());
  r.add(names.get());
  Telv_kobject_kernel_handlers::init(r);
  r.set_head_filter(&all_filter);
  r.add_filter(&tasks_threads_filter);
  Telv_kobject_kernel_handlers::init_irq_module(r);
  browser_module.construct();
  Telv::register_format_letter('q', scan_object);
  Telv_tbuf_output::context_text = context_text;
  Telv_tbuf_output::space_task_id = space_task_id;
}
