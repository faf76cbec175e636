#pragma once
// Trace records of the log event "DRQ handling": payload words 1-4 hold the request
// function, the target context, the request and the target's home CPU; payload8[0]
// the kind, payload8[1] whether the sender waits.
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"
#include "platform/types.h"

extern Telv_log_event drq_log_event;

struct Tb_entry_drq
{
  enum Kind : uint8_t { Send = 0, Do_send = 1, Do_request = 2, Send_reply = 3, Do_reply = 4, Done = 5 };

  // The debug id of the kernel object holding ctx; false when unknown. Installed by
  // the kernel-object layer; null: none known.
  static bool (*debug_id_of)(void const *ctx, Mword *id);

  static void log(Mword type, Kind kind, void const *func, void const *target,
                  void const *drq, unsigned home_cpu, bool wait, Mword ip);

  // Formats the record into buf (at most size bytes, NUL-terminated); returns the
  // length the whole text has.
  static int print(Tb_entry const *e, char *buf, size_t size);
};
