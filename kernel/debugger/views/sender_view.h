#pragma once
// The UTCB/vCPU print and the sender lists as the browser's handlers open them.
class Kobject_debug_entry;
class Thread_object;

namespace Telv_sender_view {
// Each line ends with e.
void utcb_and_vcpu(Thread_object *t, char const *e);
// The sender list of a thread or gate (only when it has senders with only_busy);
// false when the object has none.
bool sender_list(Kobject_debug_entry const *d, bool only_busy, char const *e);
}
