#pragma once
// What the thread views print about a thread that more than one of them needs: the
// thread object behind a debug entry, the print of a kernel object a word points
// at, the receive partner, and the thread's line parts.
#include "platform/types.h"

class Context;
class Kobject_debug_entry;
class String_buffer;
class Thread;
class Thread_object;

namespace Thread_info {

Thread_object *thread_of(Kobject_debug_entry const *e);
// The debug entry of the thread object at c, null when c is no thread object.
Kobject_debug_entry *entry_of(Context const *c);

// The thread the debugger's CPU ran when it entered (the debugger runs on a stack
// of its own): a thread object or the CPU's kernel thread; null when neither.
Thread *entered_from();

// Waits for a receive only (no send phase pending).
bool pure_receive(Mword state);

// A kernel object at address a with width w: "---" below 4096, its debug id when a
// lies inside one, else "???" and the address in red.
void object_print(String_buffer &b, Address a, int w);

// The receive partner with width w (see the thread list's wait column).
void partner_print(String_buffer &b, Thread const *t, int w);

// The debug id of the task t is bound to; false when it is bound to none.
bool task_id(Context const *t, Mword *id);
// Bound to no task or to the kernel's own: a kernel thread.
bool in_kernel_task(Context const *t);

} // namespace Thread_info
