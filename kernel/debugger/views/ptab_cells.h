#pragma once
// Decoding and cell texts of the page-table viewer: one 64-bit long-descriptor entry
// of level 0, 1 or 2 of the kernel's hyp table or of a task's second-stage table.
#include <stddef.h>
#include "platform/types.h"

namespace Ptab_cells {

enum Variant { Kernel, Task };
enum : unsigned { Label_width = 8, Cell_width = 16 };

unsigned entries(unsigned level);          // 4 at level 0, else 512
unsigned va_shift(unsigned level);         // 30, 21, 12

bool valid(Unsigned64 e);
bool leaf(Unsigned64 e, unsigned level);
Unsigned64 output_address(Unsigned64 e, unsigned level);
bool cacheable(Unsigned64 e, Variant v);
// The kernel's hyp table holds AP[2] (read-only) in bit 7, the second-stage table
// holds the write permission there.
bool writable(Unsigned64 e, Variant v);
char kind(Unsigned64 e, unsigned level);

// The text of an entry cell; `past_end` for a cell after the last entry.
void entry_cell(char *buf, size_t size, Unsigned64 e, unsigned level, Variant v, bool raw,
                bool past_end);

// Layout over a screen `width` characters wide.
struct Geometry
{
  unsigned columns;   // with the label column
  unsigned rows;
  static Geometry of(unsigned width, unsigned level);
  // Index of the entry in (row, col >= 1); entries(level) or more is past the end.
  unsigned index(unsigned row, unsigned col) const { return row * (columns - 1) + col - 1; }
};

} // namespace Ptab_cells
