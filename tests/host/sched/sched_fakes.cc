#include "sched_fakes.h"
#include "core/sched/ready_queue.h"
#include "core/timeout/timeout.h"
#include "core/timeout/timeslice_timeout.h"
#include "platform/debugger_entry.h"
#include "platform/per_cpu/per_cpu_binding.h"
#include "platform/per_cpu/per_cpu_data.h"

namespace Sched_fake {
Cpu_number running_cpu = Cpu_number::boot_cpu();
std::vector<std::string> debugger_entries;

void reset_per_cpu_state()
{
  running_cpu = Cpu_number::boot_cpu();
  debugger_entries.clear();
  Per_cpu_data::reset_for_test();
  // In the kernel's start-up order: queues, timeslice timeouts, ready queues.
  Timeout_queue::init_boot_cpu();
  Timeslice_timeout::init_boot_cpu();
  Sched_context::rq.construct_all();
}
}

Cpu_number current_cpu() { return Sched_fake::running_cpu; }

namespace Per_cpu_binding {
Address section_start() { return 0; }
Mword section_size() { return 0; }
void *alloc_area(Mword) { return nullptr; }
}

namespace Init_calls { void run_late() {} }

extern "C" void entry_enter_debugger(char const *reason)
{
  Sched_fake::debugger_entries.push_back(reason);
}
