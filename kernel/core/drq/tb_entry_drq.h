#pragma once
// Trace records of the log event "DRQ handling": +36 the request function, +40 the
// target context, +44 the request, +48 the target's home CPU, +52 the kind, +56
// whether the sender waits (byte). The steps of one request pair up in the viewer.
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
