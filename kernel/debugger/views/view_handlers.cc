// What the thread, task, capability-table and mapping views add to the object
// browser: the thread and task handlers (summary, detail screen, dump record) and
// the keys "o" (capability table), "S" (sender list), "z" (UTCB and vCPU) and "m"
// (the capabilities that name the object) on any object in a list or table.
#include "core/context.h"
#include "core/sched/sched_context.h"
#include "debugger/kobject_handler.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/views/mapdb_view.h"
#include "debugger/views/object_dump.h"
#include "debugger/views/objspace_table.h"
#include "debugger/views/sender_view.h"
#include "debugger/views/task_images.h"
#include "debugger/views/task_view.h"
#include "objects/base/kobject_helper.h"
#include "qb/err.h"
#include "debugger/views/tcb_view.h"
#include "debugger/views/thread_info.h"
#include "objects/base/kobject.h"
#include "objects/ipc/ipc_gate.h"
#include "objects/ipc/thread_object.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

typedef unsigned long ul;
using Thread_info::in_kernel_task;
using Thread_info::thread_of;

Task *task_of(Kobject_debug_entry const *e)
{
  return e ? kobject_cast<Task>(Kobject::from_dbg(const_cast<Kobject_debug_entry *>(e))) : nullptr;
}

Smword refs_of(Kobject_debug_entry *e) { return Kobject::from_dbg(e)->map_root()->count(); }

// The task a thread is bound to, or the task itself.
Task *own_task(Kobject_debug_entry *e)
{
  if (Task *t = task_of(e))
    return t;
  Thread_object *t = thread_of(e);
  return t ? Task::from_space(Space::of(t)) : nullptr;
}

class Thread_handler final : public Telv_kobject_handler
{
public:
  Thread_handler() : Telv_kobject_handler(&Thread_object::type_info) {}

  Kobject_debug_entry *owner_task(Kobject_debug_entry *o) override
  {
    Task *t = own_task(o);
    return t ? t->dbg_info() : nullptr;
  }
  bool print_details(Kobject_debug_entry *o, int level) override
  {
    return Telv_tcb::show(thread_of(o), unsigned(level));
  }
  void print_summary(String_buffer &b, Kobject_debug_entry *o, bool) override
  {
    Thread_object *t = thread_of(o);
    if (t == Context::kernel_context(t->home_cpu()))
      b.printf(" {KERNEL}");
    b.printf(" C=%u", unsigned(t->home_cpu().value()));
    if (t->get_cpu().value() != t->home_cpu().value())
      b.printf(":%u", unsigned(t->get_cpu().value()));
    char const *cur = t == Thread_info::entered_from() ? " \033[32mcur\033[m" : "";
    Mword task;
    if (in_kernel_task(t) || !Thread_info::task_id(t, &task))
      b.printf(" R=%ld rdy%s", long(refs_of(o)), cur);
    else
      b.printf(" S=D:%lx R=%ld%s%s", ul(task), long(refs_of(o)),
               t->sched() && t->sched()->queued() ? " rdy" : "", cur);
  }
  bool describe(Telv_kobject_info *r, Kobject_debug_entry *o) override
  {
    Thread_object *t = thread_of(o);
    Cpu_number cpu = t->get_cpu();
    r->set_kind(Object_dump::Kind_thread);
    Object_dump::thread_values(r->bytes, Object_dump::Thread_values{
      t == Context::kernel_context(cpu), t == ::current(), t->sched() && t->sched()->queued(),
      in_kernel_task(t), uint32_t(t->home_cpu().value()), uint32_t(cpu.value()), refs_of(o) });
    return true;
  }
};

class Task_handler final : public Telv_kobject_handler
{
public:
  Task_handler() : Telv_kobject_handler(&Task::type_info) {}

  enum : Mword { Op_image_info = 7 };

  // Records a program image: word 1 the base, the name from word 2.
  bool serve_request(Kobject_debug_entry *o, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *,
                     qb_msg_tag_t *reply) override
  {
    if (in->mr[0] != Op_image_info)
      return false;
    unsigned words = qb_msg_tag_words(tag);
    if (words < 2)
      *reply = Kobject_invoke::error(QB_EINVAL);
    else if (!Telv_task_images::add(o->dbg_id(), in->mr[1], reinterpret_cast<char const *>(&in->mr[2]),
                                    4 * (words - 2)))
      *reply = Kobject_invoke::error(QB_ENOMEM);
    else
      *reply = Kobject_invoke::ok();
    return true;
  }

  bool print_details(Kobject_debug_entry *o, int level) override
  {
    Telv_task_view::details(task_of(o));
    if (!level)
      return false;
    Telv::get_key();
    return true;
  }
  void print_summary(String_buffer &b, Kobject_debug_entry *o, bool) override
  {
    if (task_of(o) == Task::kernel_task())
      b.printf(" {KERNEL}");
    b.printf(" R=%ld", long(refs_of(o)));
  }
  bool describe(Telv_kobject_info *r, Kobject_debug_entry *o) override
  {
    r->set_kind(Object_dump::Kind_task);
    r->put(24, task_of(o) == Task::kernel_task());
    r->put(32, Unsigned64(Signed64(refs_of(o))));
    return true;
  }
};

// "o": the capability table of a task, or of the task a thread is bound to.
class Objspace_opener final : public Telv_kobject_handler
{
public:
  int on_key(Kobject_debug_entry *o, int key) override
  {
    Task *t = key == 'o' ? own_task(o) : nullptr;
    if (!t)
      return 0;
    Telv_objspace::show(&t->obj_space());
    return 1;
  }
  char const *key_hint(Kobject_debug_entry *o) override { return own_task(o) ? "o=objspace" : nullptr; }
};

// Shows what fn prints between dashed lines and waits for a key.
template<typename Fn> void framed(Fn &&fn)
{
  Telv::puts("\r");
  Telv::line();
  Telv::putchar('\n');
  fn();
  Telv::line();
  Telv::get_key();
}

bool has_senders(Kobject_debug_entry *o)
{
  return thread_of(o) || kobject_cast<Ipc_gate>(Kobject::from_dbg(o));
}

// "S": the sender list of a thread or gate.
class Sender_list_handler final : public Telv_kobject_handler
{
public:
  int on_key(Kobject_debug_entry *o, int key) override
  {
    if (key != 'S' || !has_senders(o))
      return 0;
    framed([o] { Telv_sender_view::sender_list(o, false, "\033[K\n"); });
    return 1;
  }
  char const *key_hint(Kobject_debug_entry *o) override { return has_senders(o) ? "S=sndlist" : nullptr; }
};

// "z": a thread's UTCB and vCPU state.
class Utcb_handler final : public Telv_kobject_handler
{
public:
  int on_key(Kobject_debug_entry *o, int key) override
  {
    Thread_object *t = key == 'z' ? thread_of(o) : nullptr;
    if (!t)
      return 0;
    framed([t] { Telv_sender_view::utcb_and_vcpu(t, "\033[K\n"); });
    return 1;
  }
  char const *key_hint(Kobject_debug_entry *o) override { return thread_of(o) ? "z=UTCB/vCPU" : nullptr; }
};

// "m": the capabilities that name the object.
class Mappings_handler final : public Telv_kobject_handler
{
public:
  int on_key(Kobject_debug_entry *o, int key) override
  {
    if (key != 'm')
      return 0;
    Telv_mapdb::object_refs(o);
    Telv::get_key();
    return 1;
  }
  char const *key_hint(Kobject_debug_entry *) override { return "m=mappings"; }
};

Static_object<Thread_handler> thread_handler;
Static_object<Task_handler> task_handler;
Static_object<Objspace_opener> objspace_opener;
Static_object<Sender_list_handler> sender_list_handler;
Static_object<Mappings_handler> mappings_handler;
Static_object<Utcb_handler> utcb_handler;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  Telv_kobject_registry &r = Telv_kobject_registry::kernel();
  r.add(objspace_opener.construct());
  r.add(sender_list_handler.construct());
  r.add(mappings_handler.construct());
  r.add(utcb_handler.construct());
  r.add(task_handler.construct());
  r.add(thread_handler.construct());
}
