#pragma once
// System call 0, the capability invocation.
class Context;
class Kobject_iface;
struct Syscall_frame;

void sys_invoke_object(Syscall_frame *f);

namespace Sys_invoke_hooks {
// The calling thread's own kernel-object interface (selector bit 11).
extern Kobject_iface *(*own_thread)(Context *self);
}
