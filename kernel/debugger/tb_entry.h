#pragma once
// The 64-byte trace-buffer record written by kernel paths and read by the debugger.
#include "platform/types.h"

struct Tb_entry
{
  enum Type : uint8_t { Pf = 1, Ipc = 2, Ipc_res = 3, Log_event_base = 9 };
  enum : Mword { Uncommitted = 1000 };   // added to the number until the entry is complete

  Mword number;        // +0
  Mword ip;            // +4: pc of the site (or the trapping user pc)
  Unsigned64 tsc;      // +8
  Mword ctx;           // +16: the current context
  Mword pmc1;          // +20
  Mword pmc2;          // +24
  Mword zero;          // +28
  uint8_t type;        // +32
  uint8_t cpu;         // +33
  uint8_t payload8[2]; // +34
  Mword payload[7];    // +36: payload words 1-7

  void commit() { number -= Uncommitted; }
};
static_assert(sizeof(Tb_entry) == 64);
static_assert(__builtin_offsetof(Tb_entry, tsc) == 8);
static_assert(__builtin_offsetof(Tb_entry, ctx) == 16);
static_assert(__builtin_offsetof(Tb_entry, type) == 32);
static_assert(__builtin_offsetof(Tb_entry, payload8) == 34);
static_assert(__builtin_offsetof(Tb_entry, payload) == 36);

namespace Telv_tbuf {
// The next entry of the ring, numbered (counter + 1000) until committed; never fails.
Tb_entry *new_entry();
// Where entry headers get the writer's CPU and running context; bound by the core at
// start-up (0 until then).
extern unsigned (*current_cpu)();
extern Mword (*current_context)();

// A new entry with the site's header filled: type, pc, CPU and context (the writer
// fills the payload and commits).
inline Tb_entry *new_entry(Mword type, Mword ip, unsigned cpu, Mword ctx)
{
  Tb_entry *e = new_entry();
  e->type = uint8_t(type);
  e->cpu = uint8_t(cpu);
  e->ctx = ctx;
  e->ip = ip;
  e->zero = 0;
  return e;
}

// ... with the caller's CPU and running context.
inline Tb_entry *new_entry(Mword type, Mword ip)
{
  return new_entry(type, ip, current_cpu ? current_cpu() : 0, current_context ? current_context() : 0);
}
// Installs the reader of performance-counter word 0 or 1 of new entries (null: reads 0).
void set_perf_read(unsigned counter, Mword (*reader)());
}
