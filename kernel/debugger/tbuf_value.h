#pragma once
// The value column of the trace-buffer viewer: per mode a number of the entry (its
// number, time and clock differences, performance values) in one of three forms.
#include "debugger/string_buffer.h"
#include "debugger/tbuf.h"

namespace Tbuf_value {

enum Mode : unsigned { Index, Tsc_diff, Tsc_rel, Tsc_start, Kclock_rel, Kclock, Pmc1_diff,
                       Pmc2_diff, Pmc1_rel, Pmc2_rel, Modes };
enum Form : unsigned { Hex, Time, Decimal, Forms };

char const *mode_name(unsigned mode);

// Prints ticks of the timestamp counter as a time, '+' before a positive value when
// asked (null: the time form shows the ticks).
extern void (*print_ticks)(String_buffer &b, Signed64 ticks, bool plus);

// The 12-column value of visible entry n; ref is the visible index of the reference
// entry, -1 for none (then the relative modes measure from 0).
void print(String_buffer &b, Tbuf_ring const &r, Mword n, long ref, unsigned mode, unsigned form);

}
