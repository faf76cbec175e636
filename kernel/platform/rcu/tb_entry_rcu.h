#pragma once
// Trace records of the RCU log events "Rcu call", "Rcu idle" and "Rcu callbacks":
// +36 the CPU, +40 the item (null for the other two), +48 the kind (byte).
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"
#include "platform/rcu/rcu_item.h"

extern Telv_log_event rcu_call_log_event;
extern Telv_log_event rcu_idle_log_event;
extern Telv_log_event rcu_callbacks_log_event;

struct Tb_entry_rcu
{
  enum Kind : uint8_t { Call = 0, Callbacks = 1, Idle = 2, Unidle = 3 };

  // Fills and commits a new trace record of the given entry type.
  static void log(Mword type, Kind kind, unsigned cpu, Rcu_item const *item, Mword ip);

  // Formats the record into buf (at most size bytes, NUL-terminated); returns the
  // length the whole text has.
  static int print(Tb_entry const *e, char *buf, size_t size);
};
