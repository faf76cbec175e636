#pragma once
// The boot workload (see std_workload.cc).
#include "platform/types.h"

class Kobject_reap_list;
class Task;
class Thread_object;

namespace std_workload {
void run();
// One thread of a boot task: slot 3, the UTCB area at 0xffff0000, pager, started at
// ip with sp 0 (not yet made ready).
Thread_object *create_thread(Task *task, Mword pager, Mword ip, Kobject_reap_list *reap);
}
