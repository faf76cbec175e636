#pragma once
// Controls of the kernel fakes around the logging entry.
#include "platform/types.h"

class Context;
struct Syscall_frame;

namespace Entry_fake {
extern Context *running;              // what current() answers
extern unsigned cpu;                  // what current_cpu() answers
extern unsigned plain_calls;          // calls of the plain entry
extern void (*on_plain)(Syscall_frame *f);
}
