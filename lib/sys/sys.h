#pragma once
// Kernel-call bindings every user program needs before it has anything else: waiting
// for good, the last word of a dying program, and the scheduler's run_thread.
#include "sys/invoke.h"

// The capability slots the boot workload gives the first tasks (as selectors).
enum : qb_cap_sel_t
{
  QB_BASE_TASK_CAP = 0x1000,
  QB_BASE_FACTORY_CAP = 0x2000,
  QB_BASE_THREAD_CAP = 0x3000,
  QB_BASE_LOG_CAP = 0x5000,
  QB_BASE_ICU_CAP = 0x6000,
  QB_BASE_SCHEDULER_CAP = 0x7000,
  QB_BASE_DEBUGGER_CAP = 0xa000,
};

// The most text one console-protocol write carries.
enum : unsigned { QB_VCON_WRITE_MAX = 244 };

// A receive-only IPC on the invalid selector, which no sender satisfies, with an
// infinite timeout, again and again.
extern "C" [[noreturn]] void qb_sleep_forever();

// Prints text (at most QB_VCON_WRITE_MAX bytes are sent) on the kernel log and then
// raises an exception on the calling thread for good, so that its exception handler
// or the kernel debugger sees it.
extern "C" [[noreturn]] void qb_enter_kdebug_text(char const *text);

// Scheduling parameters of run_thread: a CPU set {offset word, map word}, priority and
// quantum (0: the default).
struct qb_sched_param_t
{
  qb_umword_t cpu_offset;
  qb_umword_t cpu_map;
  qb_umword_t prio;
  qb_umword_t quantum;
};

// Runs thread under the scheduler sched with p; answers the reply tag (a negative
// label: refused; the error flag: the call failed).
qb_msg_tag_t qb_scheduler_run_thread(qb_cap_sel_t sched, qb_cap_sel_t thread,
                                     qb_sched_param_t const &p);

// A typed item in words at and at + 1 that maps the capability sel with all rights.
inline void qb_put_cap_item(qb_utcb_t *u, unsigned at, qb_cap_sel_t sel)
{
  u->mr[at] = qb_map_item_ctl(0, 0);
  u->mr[at + 1] = qb_fpage_obj(sel, 0, QB_CAP_RIGHTS_RWS).raw;
}

// Words needed for n bytes.
inline unsigned qb_words_for(unsigned bytes) { return (bytes + 3) / 4; }
