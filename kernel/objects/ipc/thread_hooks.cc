// What the thread code of the core needs of the object layer: capability lookups
// for the selector forms and the kernel's own IPC, the root pager's identity
// faults, and the receive phase of kernel objects.
#include "core/thread.h"
#include "objects/base/kobject_helper.h"
#include "objects/base/kobject_iface.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "objects/syscall/sys_invoke.h"
#include "objects/syscall/sys_invoke_logged.h"
#include "debugger/telv.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"

namespace {

enum : Mword { Superpage_order = 21, Superpage = Mword(1) << Superpage_order };

Kobject_iface *own_thread(Context *self) { return static_cast<Thread *>(self)->kobject_iface(); }

bool invoke_cap(Thread *self, Mword index, Syscall_frame *f)
{
  Kobject_iface *o;
  Mword rights;
  if (index == Thread::Invalid_cap)
    {
      o = self->kobject_iface();
      rights = 0;
    }
  else
    {
      Space *s = Space::of(self);
      if (!s)
        return false;
      Obj_space::Cap c = s->obj_space().lookup(index);
      o = c.obj;
      rights = c.ws();
    }
  if (!o)
    return false;
  o->invoke(f->obj_ref, rights, f, self->utcb());
  return true;
}

// The root pager's space is the identity map of physical memory: its faults are
// resolved in 2 MiB blocks. A block the tables cannot take there (a table of the
// kernel pages, another frame) stays unresolved instead of faulting forever.
int identity_fault(Thread *self, Mword pfa)
{
  Space *s = Space::of(self);
  if (!s || !s->mem_space().is_identity_space())
    return -1;
  if (pfa == Thread::Identity_probe)
    return 0;
  Mword base = pfa & ~(Superpage - 1);
  Page_attribs a(Page_attribs::Rwx | Page_attribs::U, Page_attribs::Cached);
  Mem_space::Insert_result r = s->mem_space().v_insert(base, base >> 12, Superpage_order, a);
  return (r == Mem_space::Insert_no_mem || r == Mem_space::Insert_exists) ? 0 : 1;
}

// The debugger's page-fault log, while its switch is on.
void log_page_fault_hook(Thread *self, Mword pfa, Mword err, Mword pc)
{
  if (Telv::pf_log.on)
    log_page_fault(self, pfa, err, pc);
}

// What the IPC log records of a caller: its debug id, its task's, its reply partner.
Mword context_dbg_id(Context const *c)
{
  Kobject_iface *o = static_cast<Thread *>(const_cast<Context *>(c))->kobject_iface();
  return o ? o->dbg_info()->dbg_id() : ~Mword(0);
}

Mword task_dbg_id(Context const *c)
{
  Task *t = Task::from_space(Space::of(c));
  return t ? t->dbg_id() : ~Mword(0);
}

bool task_dying(Context const *c)
{
  Task *t = Task::from_space(Space::of(c));
  return t && !t->existence_lock()->valid();
}

Kobject_iface *reply_partner(Context *c)
{
  Mword w = static_cast<Thread *>(c)->caller_word();
  return w > 3 ? reinterpret_cast<Thread *>(w & ~Mword(3))->kobject_iface() : nullptr;
}

qb_utcb_t scratch;

} // namespace

qb_utcb_t *Kobject_invoke::scratch_utcb() { return &scratch; }

void Kobject_invoke::receive_only(Mword obj_ref, Syscall_frame *f)
{
  Thread *t = Thread::current_thread();
  Sender *closed = (obj_ref & QB_OP_OPEN_WAIT) ? nullptr : static_cast<Sender *>(t);
  t->do_ipc(qb_msg_tag_from_raw(f->tag), 0, nullptr, true, closed, f->timeout, f, 0);
}

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 4)
{
  Sys_invoke_hooks::own_thread = own_thread;
  Thread::invoke_cap = invoke_cap;
  Thread::identity_fault = identity_fault;
  Thread::log_page_fault = log_page_fault_hook;
  Syscall_logging::context_dbg_id = context_dbg_id;
  Thread::debug_id = context_dbg_id;
  Thread::task_dying = task_dying;
  Syscall_logging::task_dbg_id = task_dbg_id;
  Syscall_logging::reply_partner = reply_partner;
}
