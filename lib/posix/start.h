#pragma once
// Program start-up: from the initial stack (or, for the root task, from its own
// records) to main.
#include "qb/start_records.h"

extern "C" {
// The root task's own environment record, asked for before any constructor runs. A
// root task may define it; the default names the capabilities the kernel gives the
// root task and leaves the rest invalid.
Tavo::Env *qb_root_task_env();
// The C entry of the start-up code; sp is the initial stack, or null for the root task.
[[noreturn]] void __qb_start(qb_umword_t *sp);
}
