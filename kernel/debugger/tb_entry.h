#pragma once
// The 64-byte trace-buffer record written by kernel paths and read by the debugger,
// and the ring's writer side.
#include "platform/types.h"

struct Tb_entry
{
  enum Type : uint8_t { Empty = 0, Pf = 1, Ipc = 2, Ipc_res = 3, Ke = 5, Ke_reg = 6, Bp = 7,
                        Ke_bin = 8, Log_event_base = 9 };
  enum : uint8_t { Hidden = 0x80, Type_mask = 0x7f };   // bit 7: hidden by the viewer's filter
  enum : Mword { Uncommitted = 1000 };   // added to the number until the entry is complete

  Mword number;        // +0
  Mword ip;            // +4: pc of the site (or the trapping user pc)
  Unsigned64 tsc;      // +8: generic-timer ticks
  Mword ctx;           // +16: the current context
  Mword pmc1;          // +20
  Mword pmc2;          // +24
  Mword kclock;        // +28: kernel clock in microseconds, low word
  uint8_t type;        // +32
  uint8_t cpu;         // +33
  uint8_t payload8[2]; // +34
  Mword payload[7];    // +36: payload words 1-7

  void commit() { number -= Uncommitted; }
  unsigned kind() const { return type & Type_mask; }
  bool hidden() const { return type & Hidden; }

  // Payload access by byte offset in the entry (the layouts are given that way).
  template<typename T> T const &at(unsigned offset) const
  { return *reinterpret_cast<T const *>(reinterpret_cast<char const *>(this) + offset); }
  template<typename T> T &at(unsigned offset)
  { return *reinterpret_cast<T *>(reinterpret_cast<char *>(this) + offset); }
};
static_assert(sizeof(Tb_entry) == 64);
static_assert(__builtin_offsetof(Tb_entry, tsc) == 8);
static_assert(__builtin_offsetof(Tb_entry, ctx) == 16);
static_assert(__builtin_offsetof(Tb_entry, kclock) == 28);
static_assert(__builtin_offsetof(Tb_entry, type) == 32);
static_assert(__builtin_offsetof(Tb_entry, payload8) == 34);
static_assert(__builtin_offsetof(Tb_entry, payload) == 36);

namespace Telv_tbuf {
// The next entry of the ring, numbered (its position + 1000) until committed, with
// timestamp, kernel clock and performance values filled; never fails.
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
