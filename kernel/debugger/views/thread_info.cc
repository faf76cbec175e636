#include "debugger/views/thread_info.h"
#include "core/thread.h"
#include "core/thread_state.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_entry_frame.h"
#include "objects/base/kobject.h"
#include "objects/base/kobject_debug_entry.h"
#include "objects/ipc/thread_object.h"
#include "objects/irq/irq_object.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"

namespace Thread_info {

namespace {
typedef unsigned long ul;
// What a semaphore's waiter has as its partner while it waits.
enum : Address { Semaphore_wait = 5 };
}

Thread_object *thread_of(Kobject_debug_entry const *e)
{
  return e ? kobject_cast<Thread_object>(Kobject::from_dbg(const_cast<Kobject_debug_entry *>(e)))
           : nullptr;
}

Kobject_debug_entry *entry_of(Context const *c)
{
  Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(reinterpret_cast<Address>(c));
  return thread_of(e) ? e : nullptr;
}

Thread *entered_from()
{
  Trap_state const *ts = Telv::entry_frame(0);
  if (!ts)
    return nullptr;
  Context *c = reinterpret_cast<Context *>(reinterpret_cast<Address>(ts) & ~(Context::Block_size - 1));
  if (Thread_object *t = thread_of(entry_of(c)))
    return t;
  return c == Context::kernel_context(Cpu_number(0)) ? static_cast<Thread *>(c) : nullptr;
}

bool pure_receive(Mword state)
{
  return (state & (Thread_receive_wait | Thread_send_wait)) == Thread_receive_wait;
}

void object_print(String_buffer &b, Address a, int w)
{
  if (a < 4096)
    b.printf("%*s", w, "---");
  else if (Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(a))
    b.printf("%*lx", w, ul(e->dbg_id()));
  else
    b.printf("\033[31;1m%*s%p\033[m", w, "???", reinterpret_cast<void *>(a));
}

void partner_print(String_buffer &b, Thread const *t, int w)
{
  if (!pure_receive(t->state(false)))
    {
      b.printf("%*s", w + 1, "");
      return;
    }
  Address p = reinterpret_cast<Address>(t->ipc_partner());
  if (!p)
    {
      b.printf("%*s ", w, "-");
      return;
    }
  if (p == Semaphore_wait)
    {
      b.printf("%*s ", w, "Sem");
      return;
    }
  Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(p);
  if (!e)
    {
      b.printf("\033[31;1m%p\033[m ", reinterpret_cast<void *>(p));
      return;
    }
  Kobject *o = Kobject::from_dbg(e);
  char mark = kobject_cast<Thread_object>(o) ? ' ' : kobject_cast<Irq>(o) ? '*' : '?';
  b.printf("%*lx%c", w, ul(e->dbg_id()), mark);
}

bool task_id(Context const *t, Mword *id)
{
  Task *task = Task::from_space(Space::of(t));
  if (!task)
    return false;
  *id = task->dbg_info()->dbg_id();
  return true;
}

bool in_kernel_task(Context const *t)
{
  Space *s = Space::of(t);
  return !s || Task::from_space(s) == Task::kernel_task();
}

} // namespace Thread_info
