// The task list "s": every task in the object list's form, with " {KERNEL}" for the
// kernel's own and its reference count; Enter shows a task's details with the
// program images recorded for it, "o" its capability table.
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_list.h"
#include "debugger/telv_module.h"
#include "debugger/kobject_handler.h"
#include "debugger/views/task_images.h"
#include "debugger/views/task_view.h"
#include "objects/base/kobject.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/kmem/memory_quota.h"
#include "platform/static_object.h"

namespace {

typedef unsigned long ul;

Task *task_of(Kobject_debug_entry const *e)
{
  return kobject_cast<Task>(Kobject::from_dbg(const_cast<Kobject_debug_entry *>(e)));
}

Kobject_debug_entry const *next_task(Kobject_debug_entry const *e)
{
  while (e && !task_of(e))
    e = e->next();
  return e;
}

} // namespace

void Telv_task_view::details(Task *t)
{
  Telv::cursor(3, 1);
  Telv::line();
  Telv::printf("\nSpace %p (Kobject*)%p%s\n", static_cast<void *>(t), static_cast<void *>(t), "\033[K");
  for (Ku_mem const *k = t->ku_mem_list(); k; k = k->next)
    Telv::printf("  utcb area: user_va=%p kernel_va=%p size=%x%s\n",
                 reinterpret_cast<void *>(k->u_addr), reinterpret_cast<void *>(k->k_addr),
                 unsigned(k->size), "\033[K");
  if (Memory_quota *q = t->quota())
    {
      Telv::printf("  mem usage: %lu (%luKB) ", ul(q->current()), ul(q->current() / 1024));
      if (!q->limit())
        Telv::printf("-- unlimited%s\n", "\033[K");
      else
        Telv::printf("of %lu (%luKB) @%p%s\n", ul(q->limit()), ul(q->limit() / 1024),
                     static_cast<void *>(q), "\033[K");
    }
  Telv_task_images::for_each(t->dbg_info()->dbg_id(), [](Telv_task_images::Record const &r) {
    Telv::printf("  image: %.*s@0x%lx%s\n", int(Telv_task_images::Name_size), r.name, ul(r.base),
                 "\033[K");
  });
  Telv::line();
}

namespace {

class Task_list : public Telv_list
{
public:
  Item begin() const override { return next_task(Kobject_debug_entry::first()); }
  char const *title() const override { return "[Objects]"; }
  // The object list's line, with the handlers' key hints.
  void show_item(String_buffer *line, String_buffer *hints, Item item) const override
  {
    Telv_kobject_registry::kernel().summary_line(line, hints, false, entry(item));
  }
  bool seek(int dir, Item *item) const override
  {
    auto const *e = static_cast<Kobject_debug_entry const *>(*item);
    Kobject_debug_entry const *n = nullptr;
    if (dir > 0)
      n = next_task(e->next());
    else
      for (Kobject_debug_entry const *p = next_task(Kobject_debug_entry::first()); p && p != e;
           p = next_task(p->next()))
        n = p;
    if (!n)
      return false;
    *item = n;
    return true;
  }
  // The task handler's detail screen, which waits for a key.
  bool enter_item(Item item) override
  {
    Telv_kobject_handler *h = Telv_kobject_registry::kernel().find(entry(item));
    return !h || h->print_details(entry(item), 1);
  }
  // Keys of the browser's handlers ("o" the task's capability table, ...).
  bool handle_key(Item item, int key) override
  {
    Telv::cursor(3, 1);
    return Telv_kobject_registry::kernel().offer_key(entry(item), key);
  }

private:
  static Kobject_debug_entry *entry(Item item)
  {
    return const_cast<Kobject_debug_entry *>(static_cast<Kobject_debug_entry const *>(item));
  }
};

class Task_view_module : public Telv_module
{
public:
  Task_view_module() : Telv_module("INFO") {}
  int action(int, void *&, char const *&, int &) override
  {
    Task_list list;
    list.show();
    return Done;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  static Cmd const table[1];
};

Telv_module::Cmd const Task_view_module::table[1] = {
  { 0, "s", "spacelist", nullptr, "s\tshow task list", nullptr },
};

Static_object<Task_view_module> task_view_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { task_view_module.construct(); }
