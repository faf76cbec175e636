#pragma once
// Program start-up: from the initial stack (or, for the root task, from its own
// records) to main.
#include "qb/start_records.h"

extern "C" {
// The root task's own environment record, asked for before any constructor runs. A
// root task may define it; the default names the capabilities the kernel gives the
// root task and leaves the rest invalid.
Tavo::Env *qb_root_task_env();
// A TLS block for a further thread, filled from the program's template: the value
// for its thread pointer, or null without memory.
void *qb_tls_alloc();
// Points thread's thread pointer (TPIDRURO, which only the kernel writes) at tp;
// answers the reply rule's result.
int qb_tls_set(qb_cap_sel_t thread, void *tp);
// Gives the standard streams a lock each (they start without: a program with one
// thread needs none); one already there stays.
void qb_lock_std_streams();
// The C entry of the start-up code; sp is the initial stack, or null for the root task.
[[noreturn]] void __qb_start(qb_umword_t *sp);
}
