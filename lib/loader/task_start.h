#pragma once
// The steps of starting the runtime in a new task that do not depend on who launches
// it (the root task with its own objects, or a program through the protocol clients).
#include "loader/app_model.h"
#include "qb/fpage.h"
#include "qb/types.h"
#include "sys/start_stack.h"

namespace Ldr {

// The runtime's environment record: the standard capabilities at their fixed slots,
// the debug-event gate's slot when the task gets one, next: the first slot after the
// initial capabilities; the UTCB area utcbs, whose first UTCB the first thread has.
Tavo::Env new_task_env(bool dbg_events, qb_cap_sel_t next, qb_fpage_t utcbs, qb_addr_t utcbs_start);

// What the load found out, for the start records: the auxiliary record (its binary
// word left 0), the info page, the program headers and the interpreter.
void set_load_records(Tavo::Start_stack_input *in, Prog_start_info const &pi);

// Binds thread to task with its UTCB at utcb, paged and its exceptions handled by
// pager (a slot of the new task); raises on failure.
void bind_thread(qb_cap_sel_t thread, qb_cap_sel_t task, qb_cap_sel_t pager, qb_addr_t utcb);

// Sets the thread going at pi's start with the stack pointer sp; raises on failure,
// since a thread that does not start would leave a launch that reports success.
void start_thread_at(qb_cap_sel_t thread, Prog_start_info const &pi, qb_addr_t sp);

} // namespace Ldr
