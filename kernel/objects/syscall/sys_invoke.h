#pragma once
// System call 0, the capability invocation.
#include "objects/mem/space.h"
#include "platform/types.h"
#include "qb/types.h"

class Context;
class Kobject_iface;
struct Syscall_frame;

void sys_invoke_object(Syscall_frame *f);
// The IPC fast path of the trap entry (Syscall::Fast_entry): a call to a thread
// capability or a reply-and-wait, when the thread's fast path takes it.
void sys_invoke_fast(Mword tag, Trap_state *frame, Mword sel, Mword timeout);

namespace Sys_invoke_hooks {
// The calling thread's own kernel-object interface (selector bit 11).
extern Kobject_iface *(*own_thread)(Context *self);
}

// What a selector without the reply bit names: the object's interface (null for
// none) and the W and S rights that invoke gets.
struct Sys_invoke_target
{
  Kobject_iface *obj;
  Mword rights;
};

// Finds the object a selector without QB_OP_REPLY names, changing nothing: the
// plain entry and the logging entry (which must name the object before the call
// runs) share it. Inline, so that the plain entry's path stays as it was.
inline Sys_invoke_target sys_invoke_find(Context *self, Mword sel)
{
  if (sel & QB_CAP_INVALID_BIT)
    return { Sys_invoke_hooks::own_thread ? Sys_invoke_hooks::own_thread(self) : nullptr, 3 };
  if (Space *s = Space::of(self))
    {
      Obj_space::Cap c = s->obj_space().lookup(sel >> QB_CAP_SHIFT);
      return { c.obj, c.ws() };
    }
  return { nullptr, 0 };
}
