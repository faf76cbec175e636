#include "debugger/views/telv_object.h"
#include "core/context.h"
#include "debugger/kobject_handler.h"
#include "debugger/tbuf.h"
#include "debugger/views/log_event_requests.h"
#include "debugger/views/object_dump.h"
#include "debugger/views/object_refs.h"
#include "debugger/views/task_images.h"
#include "debugger/kobject_names.h"
#include "debugger/views/telv_object_ops.h"
#include "objects/base/kobject_debug_entry.h"
#include "objects/base/kobject_helper.h"
#include "objects/base/factory.h"
#include "objects/boot/initial_kobjects.h"
#include "objects/caps/page_owner_info.h"
#include "objects/ipc/ipc_gate.h"
#include "objects/ipc/thread_object.h"
#include "objects/irq/icu.h"
#include "core/sched/sched_context.h"
#include "objects/services/scheduler.h"
#include "objects/services/vlog.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/console/kout.h"
#include "platform/debugger_entry.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/proc.h"
#include "platform/static_object.h"
#include "platform/trap_state.h"

KOBJECT_DEFINE_TYPE(Telv_object, KOBJECT_BASE(Telv_object, Kobject));

namespace {

Static_object<Telv_object> telv_obj;

using Kobject_invoke::error;
using Kobject_invoke::ok;

unsigned kind_of(Kobject_debug_entry const *d)
{
  using namespace Object_dump;
  struct Row { Kobject_type_info const *type; unsigned kind; };
  static Row const rows[] = {
    { &Thread_object::type_info, Kind_thread }, { &Task::type_info, Kind_task },
    { &Ipc_gate_obj::type_info, Kind_gate }, { &Ipc_gate::type_info, Kind_gate },
    { &Factory::type_info, Kind_factory }, { &Telv_object::type_info, Kind_debugger },
    { &Scheduler::type_info, Kind_scheduler }, { &Vlog::type_info, Kind_log },
    { &Icu::type_info, Kind_icu },
  };
  for (Row const &r : rows)
    if (Telv_kobject::is_a(d, r.type))
      return r.kind;
  return 0;
}

// The kind-specific values of an object record: kinds with a browser handler
// describe themselves and set their kind over the one of their type.
void describe(uint8_t *r, Kobject_debug_entry *d)
{
  if (Telv_kobject_handler *h = Telv_kobject_registry::kernel().find(d))
    h->describe(reinterpret_cast<Telv_kobject_info *>(r), d);
}

// Request 0x110: words 1 buffer address, 2 size, 3 records to skip.
qb_msg_tag_t object_dump(qb_msg_tag_t tag, qb_utcb_t const *in, qb_utcb_t *out)
{
  using namespace Object_dump;
  if (qb_msg_tag_words(tag) < 4)
    return error(QB_EINVAL);
  Address addr = in->mr[1];
  Mword size = in->mr[2];
  Space *s = Space::of(::current());
  Ku_mem *k = s ? s->find_ku_mem(addr, size) : nullptr;
  if (!k || !buffer_ok(k->u_addr, k->size, addr, size))
    return error(QB_EINVAL);
  Writer w(reinterpret_cast<uint8_t *>(k->k_addr + (addr - k->u_addr)), size / Record_size,
           in->mr[3]);
  // No switch away while the list is walked: objects and their capabilities are
  // freed only after a grace period, which this CPU cannot pass meanwhile.
  Proc::Status irq = Proc::cli_save();
  for (Kobject_debug_entry *d = Kobject_debug_entry::first(); d; d = d->next())
    {
      Kobject *o = Kobject::from_dbg(d);
      Kobject_map_root *root = o->map_root();
      Kobject_dyn_type t = d->dyn_type();
      Address obj = reinterpret_cast<Address>(t.start);
      if (uint8_t *r = w.next())
        {
          object_record(r, kind_of(d), d->dbg_id(), obj, root->count());
          describe(r, d);
        }
      for (Cap_link *n = root->head(); n; n = n->next)
        if (uint8_t *r = w.next())
          mapping_record(r, Object_refs::mapping_of(n, obj));
    }
  Proc::sti_restore(irq);
  out->mr[0] = w.written();
  out->mr[1] = w.after_skip();
  return ok(2);
}

class Kernel_env final : public Telv_object_env
{
public:
  void enter(char const *reason) override { Entry::enter_debugger(reason); }
  void enter_text(char const *t, size_t n) override { Entry::enter_debugger_text(t, n); }
  void run_commands(char const *t, size_t n) override { Entry::enter_debugger_command(t, n); }
  void put(char const *t, size_t n) override { kwrite(t, n); }
  Tb_entry *new_entry(unsigned type) override
  {
    return Telv_tbuf::new_entry(type, ::current()->regs()->pc);
  }
  void clear_tbuf() override { Telv_tbuf::clear(); }
  void kmem_dump() override
  {
    Kmem_alloc *a = Kmem_alloc::allocator_or_null();
    kassert(a);
    a->debug_dump();
  }
  bool lookup(Mword index, Cap *c) override
  {
    Space *s = Space::of(::current());
    if (!s)
      return false;
    Obj_space::Cap k = s->obj_space().lookup(index);
    *c = Cap{ k.obj, k.rights };
    return k.valid();
  }
  qb_msg_tag_t object_op(Mword, Cap const &c, Mword, qb_msg_tag_t tag, qb_utcb_t *in,
                         qb_utcb_t *out) override
  {
    return Telv_kobject_registry::kernel().dispatch(c.obj->dbg_info(), tag, in, out);
  }
};

constinit Kernel_env kernel_env;

// The object requests the debugger serves itself: the object dump and the log
// events (word 0 holds the operation's low byte).
class Request_handler final : public Telv_kobject_handler
{
public:
  bool serve_request(Kobject_debug_entry *, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out,
                     qb_msg_tag_t *reply) override
  {
    Mword op = 0x100 | in->mr[0];   // group 1
    switch (op)
      {
      case Telv_object_ops::Op_object_dump:
        *reply = object_dump(tag, in, out);
        return true;
      case Telv_object_ops::Op_find_event:
      case Telv_object_ops::Op_switch_event:
      case Telv_object_ops::Op_event_names:
        *reply = Log_event_requests::handle(telv_log_event_table(), telv_switch_log_event, op, tag,
                                            in, out);
        return true;
      default:
        return false;
      }
  }
};

Static_object<Request_handler> request_handler;

} // namespace


Telv_object::Telv_object() { Initial_kobjects::register_obj(this, Initial_kobjects::Debugger); }

void Telv_object::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  Kobject_invoke::invoke(obj_ref, f, utcb,
                         [rights](qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out, bool) {
                           return Telv_object_ops::handle(kernel_env, rights, tag, in, out);
                         });
}

KERNEL_INIT(INIT_PRIO_INITIAL_OBJECTS) { telv_obj.construct(); }

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  Telv_kobject_registry::kernel().add(request_handler.construct());
}
