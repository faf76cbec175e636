#pragma once
// Trace records the thread module writes when a fault or exception finds no valid
// handler capability. Both sites stay off until the debugger switches them on.
//   "Page fault invalid pager":   payload words 1-3 = fault address, pager index, err
//   "Exception invalid handler":  payload word 1 = exception-handler index
#include "debugger/log_event.h"
#include "debugger/tb_entry.h"
#include "platform/types.h"

extern Telv_log_event pf_invalid_log_event;
extern Telv_log_event exc_invalid_log_event;

struct Tb_entry_pf_invalid
{
  // type: the site's entry type (TELV_LOG_SITE_TYPE), ctx the current context.
  static void log(Mword type, Mword ctx, Mword ip, Mword pfa, Mword cap_idx, Mword err);
  // "InvCap C:%lx pfa=%lx err=%lx" into buf (at most size bytes, NUL-terminated);
  // returns the length the whole text has.
  static int print(Tb_entry const *e, char *buf, size_t size);
};

struct Tb_entry_exc_invalid
{
  static void log(Mword type, Mword ctx, Mword ip, Mword cap_idx);
  // "InvCap C:%lx".
  static int print(Tb_entry const *e, char *buf, size_t size);
};
