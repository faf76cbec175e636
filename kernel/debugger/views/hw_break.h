#pragma once
// The debug registers' words as the "b" command programs, lists and disarms them,
// apart from the register access, so that the rules run on the host.
#include "platform/types.h"

class String_buffer;

namespace Hw_break {

struct Didr
{
  Mword raw;
  unsigned watchpoints() const { return ((raw >> 28) & 0xf) + 1; }
  unsigned breakpoints() const { return ((raw >> 24) & 0xf) + 1; }
  unsigned context_comparators() const { return ((raw >> 20) & 0xf) + 1; }
  unsigned version() const { return (raw >> 16) & 0xf; }
  unsigned variant() const { return (raw >> 4) & 0xf; }
  unsigned revision() const { return raw & 0xf; }
  // "v6" .. "v7.1", or null for a reserved version (no debug support).
  char const *version_name() const;
  bool supported() const { return version_name() != nullptr; }
};

enum : Mword { Enable = 1, Bcr_insn = 0x1e1, V7_1 = 5 };

// A watchpoint's value and control words for an access of len bytes at addr.
// access: 'r' load, 'w' store, 'a' any. The value register is aligned (the hardware
// ignores its low bits) and the byte-address select is shifted by the address's
// offset; false when len is 0 or above 8 or the bytes do not fit one aligned
// word or doubleword.
struct Watch { Mword wvr, wcr; };
bool watch_words(char access, Address addr, unsigned len, Watch *w);

// Whether a watchpoint (wvr, wcr) covers the byte at addr.
bool watch_covers(Mword wvr, Mword wcr, Address addr);

// The listing lines ("B#n: ...", "W#n: ...") with their newline.
void breakpoint_line(String_buffer &b, unsigned n, Mword bvr, Mword bcr);
void watchpoint_line(String_buffer &b, unsigned n, Mword wvr, Mword wcr);
void info_line(String_buffer &b, unsigned cpu, Didr d);

// Why a debug event entered the debugger, and what to disarm.
struct Event
{
  char kind;          // 'b', 'w', or 0: unknown, nothing disarmed
  Address addr;
};
// moe: DBGDSCR's method of entry; pc and psr of the saved frame; wfar, dfar, dfsr
// the watchpoint and data fault registers; value_ok/value: the word at dfar.
Event describe_event(String_buffer &reason, unsigned moe, Mword pc, Mword psr, Mword wfar,
                     Mword dfar, Mword dfsr, bool value_ok, Mword value);

} // namespace Hw_break
