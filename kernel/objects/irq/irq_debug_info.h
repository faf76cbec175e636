#pragma once
// What the debugger shows of an IRQ sender or a semaphore, whose kernel types are
// known only where they are built.
#include "platform/types.h"

class Kobject_iface;

struct Irq_debug_info
{
  enum Kind { None, Sender, Semaphore };
  Kind kind = None;
  Mword label = 0;
  Address thread = 0;     // the attached thread (senders), 0 when none
  bool queued = false;    // a message waits in the thread's sender list
  Smword count = 0;       // semaphores
};

namespace Irq_debug {
// Fills in what o is; kind None when it is neither.
Irq_debug_info info(Kobject_iface *o);
bool sender_info(Kobject_iface *o, Irq_debug_info *i);
bool semaphore_info(Kobject_iface *o, Irq_debug_info *i);
}
