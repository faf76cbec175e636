#pragma once
#include "qb/types.h"
// Starting a program from a program that the root task (or the init program) started:
// through the runtime, in a task of its own.

// Starts args[0] with the arguments args[1..num_args-1] in a new task whose region map
// the memory allocator makes, with this program as its parent and this program's "rom"
// as its one initial capability. 0, or a negative error after a line naming `who` and
// what failed. before_start, when given, runs right before the launch itself (after
// the region map and the model are made), for example to stamp an argument.
int start_program(char const *who, char const *const *args, unsigned num_args,
                  void (*before_start)() = nullptr);

// The same with further initial capabilities after "rom", a debug-event capability
// (QB_INVALID_CAP: none) and a parent (QB_INVALID_CAP: this program's own parent). The
// new task's and thread's selectors go to *task and *thread when those are given.
struct Start_extras
{
  struct Cap
  {
    char const *name;
    qb_cap_sel_t cap;
    unsigned class_rights;
  };
  Cap const *caps = nullptr;
  unsigned num_caps = 0;
  qb_cap_sel_t dbg_events = QB_INVALID_CAP;
  // A log and a scheduler of its own (QB_INVALID_CAP: this program's).
  qb_cap_sel_t log = QB_INVALID_CAP;
  qb_cap_sel_t scheduler = QB_INVALID_CAP;
  qb_cap_sel_t parent = QB_INVALID_CAP;
  qb_cap_sel_t *task = nullptr;
  qb_cap_sel_t *thread = nullptr;
};
int start_program(char const *who, char const *const *args, unsigned num_args, Start_extras const &extras);
