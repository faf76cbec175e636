#pragma once
// Texts and orders of the thread views that depend on nothing but their input: the
// state text cut to a width, the sorted order of a thread list, and the lines of a
// thread block dump with its zero runs and unused stack folded away.
#include <stddef.h>
#include "platform/types.h"

class String_buffer;

namespace Thread_text {

enum : unsigned { State_bits = 26 };
char const *state_name(unsigned bit);

// The names of the set bits joined by ","; ",..." where the next name would pass
// width; then the pending changes as " [add: ...; del: ...]" where room is left.
void state_text(String_buffer &b, Mword state, Mword add, Mword del, unsigned width);

// Indexes of keys[0..n) in descending key order, equal keys in list order.
void sorted_order(Mword const *keys, unsigned n, unsigned *order);

// A vCPU state word as the letters F U E P I (bits 0x80, 0x20, 0x4, 0x2, 0x1),
// capital when set; out holds six bytes.
void vcpu_letters(Mword state, char out[6]);

struct Dump_line
{
  enum Kind { Words, Zeros, Skipped_stack };
  Kind kind;
  unsigned offset;      // of the line's first byte in the block (Words)
};

enum : unsigned { Dump_unfolded_bytes = 504, Lines_above_sp = 5 };

// The lines of a dump of block (size bytes, words_per_line words a line) whose
// kernel stack pointer lies at sp_offset; at most max lines, the count returned.
unsigned dump_lines(Mword const *block, unsigned size, unsigned words_per_line,
                    unsigned sp_offset, Dump_line *out, unsigned max);

} // namespace Thread_text
