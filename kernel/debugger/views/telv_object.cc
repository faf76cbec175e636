#include "debugger/views/telv_object.h"
#include "core/context.h"
#include "debugger/tbuf.h"
#include "debugger/views/task_images.h"
#include "debugger/views/telv_object_ops.h"
#include "objects/base/kobject_debug_entry.h"
#include "objects/base/kobject_helper.h"
#include "objects/boot/initial_kobjects.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/console/kout.h"
#include "platform/debugger_entry.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/static_object.h"
#include "platform/trap_state.h"

KOBJECT_DEFINE_TYPE(Telv_object, KOBJECT_BASE(Telv_object, Kobject));

namespace {

Static_object<Telv_object> telv_obj;

using Kobject_invoke::error;
using Kobject_invoke::ok;

// Request 0x107 on a task: word 1 the base, the name from word 2.
qb_msg_tag_t record_image(Kobject_iface *obj, qb_msg_tag_t tag, qb_utcb_t const *in)
{
  unsigned words = qb_msg_tag_words(tag);
  Task *t = kobject_cast<Task>(obj);
  if (!t)
    return error(QB_ENOSYS);
  if (words < 2)
    return error(QB_EINVAL);
  if (!Telv_task_images::add(t->dbg_info()->dbg_id(), in->mr[1],
                             reinterpret_cast<char const *>(&in->mr[2]), 4 * (words - 2)))
    return error(QB_ENOMEM);
  return ok();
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
  qb_msg_tag_t object_op(Mword op, Cap const &c, Mword, qb_msg_tag_t tag, qb_utcb_t *in,
                         qb_utcb_t *out) override
  {
    switch (op)
      {
      case Telv_object_ops::Op_get_id:
        out->mr[0] = c.obj->dbg_info()->dbg_id();
        return ok(1);
      case Telv_object_ops::Op_image_info:
        return record_image(c.obj, tag, in);
      default:
        return error(QB_ENOSYS);
      }
  }
};

constinit Kernel_env kernel_env;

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
