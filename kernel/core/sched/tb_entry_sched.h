#pragma once
// The trace record of a scheduling-context switch: which one stopped or started
// being charged, its priority and the time it had left.
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"

class Sched_context;

extern Telv_log_event sched_save_log_event;
extern Telv_log_event sched_load_log_event;

struct Tb_entry_sched
{
  enum Kind : Mword { Save = 0, Load = 1, Invalidate = 2 };

  // The debug id of a context, for printing; installed by the kernel-object layer
  // (null: the address is printed).
  static bool (*debug_id_of)(void const *ctx, Mword *id);

  static void log(Mword type, Kind kind, Sched_context const *sc);

  // "(ts load) owner:... id: 0, prio:..., left:.../..." into buf (NUL-terminated);
  // returns the length of the whole text.
  static int print(Tb_entry const *e, char *buf, size_t size);
};
