#pragma once
// Texts of the mapping-database views that depend on nothing but their input: the
// page-size text, the number field of a tree line, a frame's lock value and the
// frame-number steps of the frame view.
#include "platform/types.h"

class String_buffer;

namespace Mapdb_text {

// "%lu%c": the size divided by 1024 while at least 1024 remains, with its unit.
void page_size(String_buffer &b, Unsigned64 bytes);

// The width of an entry number: indentation + depth, or 0 (no width) from 11 on.
inline int number_width(unsigned indent, unsigned depth)
{
  unsigned w = indent + depth;
  return w >= 11 ? 0 : int(w);
}

// 2 when the lock bit (bit 0) is set, 1 when the word is otherwise busy, else 0.
inline unsigned lock_value(Mword word) { return (word & 1) ? 2 : word ? 1 : 0; }

// The frame view's keys over frames 0 .. last.
enum Step { Next, Prev, Next_super, Prev_super };
Mword step(Mword frame, Mword last, Step s);

} // namespace Mapdb_text
