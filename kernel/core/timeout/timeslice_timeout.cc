#include "core/timeout/timeslice_timeout.h"
#include "core/sched/ready_queue.h"
#include "platform/init_calls.h"

DEFINE_PER_CPU Per_cpu<Timeslice_timeout> Timeslice_timeout::_timeouts;

void Timeslice_timeout::init_boot_cpu() { _timeouts.construct_all(); }

KERNEL_INIT(INIT_PRIO_EARLY_TIMEOUTS) { Timeslice_timeout::init_boot_cpu(); }

bool Timeslice_timeout::expired() { return Sched_context::rq.current().end_timeslice(); }
