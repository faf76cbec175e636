#pragma once
// The kernel's two interrupt-object kinds as units that only look at them see them
// (the debugger): their type descriptors and what they hold.
#include "objects/base/kobject_type_info.h"
#include "platform/types.h"

class Kobject_iface;
class Thread;

namespace Irq_kinds {

Kobject_type_info const *sender_type();
Kobject_type_info const *semaphore_type();

struct Sender_state
{
  Mword label;
  Thread *thread;     // null: detached
  bool queued;        // its message waits in the thread's sender list
};

// False when o is no IRQ sender.
bool sender_state(Kobject_iface *o, Sender_state *s);
// False when o is no semaphore.
bool semaphore_count(Kobject_iface *o, Smword *count);

} // namespace Irq_kinds
