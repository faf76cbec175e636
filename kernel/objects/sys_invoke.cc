// The capability invocation: system call 0. It decodes the selector, finds the
// object in the caller's capability table and hands the call to its invoke.
#include "core/thread.h"
#include "core/entry/syscall.h"
#include "objects/kobject_iface.h"
#include "objects/sys_invoke.h"
#include "objects/space.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "qb/abi.h"

namespace {

// Fails the call: "not existent" in the UTCB error word, the error flag alone in r0.
void fail_invalid_cap(Syscall_frame *f, qb_utcb_t *utcb)
{
  utcb->error = QB_IPC_ENOT_EXISTENT;
  f->tag = QB_MSG_TAG_ERROR;
}

} // namespace

Kobject_iface *(*Sys_invoke_hooks::own_thread)(Context *self) = nullptr;

void sys_invoke_object(Syscall_frame *f)
{
  Context *self = current();
  kassert(!(self->state() & Thread_drq_ready));
  auto *utcb = reinterpret_cast<qb_utcb_t *>(self->utcb_kernel());
  Mword sel = f->obj_ref;

  Kobject_iface *obj = nullptr;
  Mword rights = 0;
  if (sel & QB_OP_REPLY)
    {
      // The reply capability is used once.
      if (Thread *partner = static_cast<Thread *>(self)->take_caller(&rights))
        obj = partner->kobject_iface();
    }
  else
    {
      Sys_invoke_target t = sys_invoke_find(self, sel);
      obj = t.obj;
      rights = t.rights;
    }

  if (!obj)
    {
      fail_invalid_cap(f, utcb);
      return;
    }
  obj->invoke(sel, rights, f, utcb);
}

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 4) { Syscall::table[Syscall::Invoke] = sys_invoke_object; }
