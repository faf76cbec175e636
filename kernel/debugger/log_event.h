#pragma once
// Named trace sites. A site is an 8-bit immediate move followed by a test: 0 = off
// (the site writes nothing); the debugger patches in the entry type (9 + index) to
// switch it on. Every site is off at boot.
#include "platform/types.h"

struct Trace_entry_formatter;
struct Tb_entry;

struct Telv_log_event
{
  char const *name;                      // the short name follows in the same string block
  uint8_t *patch;                        // the immediate byte of the site's move
  Trace_entry_formatter const *formatter;
};

#ifdef __arm__
// The entry type the site is switched to, 0 when off. `event` names the site's
// Telv_log_event record, which lists the patch byte. The patch record joins the
// section group of the code around it ("?"), so that a site in an inline or template
// function goes away with the copy of the function the linker drops.
#define TELV_LOG_SITE_TYPE(event)                                                   \
  ({                                                                                \
    Mword type_;                                                                    \
    asm volatile("1: mov %0, #0\n\t"                                                \
                 ".pushsection .telv_log_patch, \"aw?\"\n\t"                        \
                 ".long %c1, 1b\n\t"                                                \
                 ".popsection" : "=r"(type_) : "i"(&(event)));                     \
    type_;                                                                          \
  })
#else
#define TELV_LOG_SITE_TYPE(event) ((void)&(event), Mword(0))
#endif

// Settings written by the debugger's IPC- and page-fault-logging commands; all zero at boot.
struct Ipc_log_settings
{
  Mword on, results, to_buffer;
  Mword thread_id, thread_invert;
  Mword task_id, task_invert;
  Mword send_only;
};

struct Pf_log_settings
{
  Mword on, to_buffer;
  Mword thread_id, thread_invert;
  Mword lo, hi;
};

namespace Telv {
extern Ipc_log_settings ipc_log;
extern Pf_log_settings pf_log;
// Prints a record built on the stack and enters the debugger; installed by the debugger.
extern void (*direct_log)(Tb_entry *entry, char const *what);
}
