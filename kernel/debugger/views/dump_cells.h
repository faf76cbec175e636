#pragma once
// The memory dump's cells and movements over a 32-bit address space: cell texts in
// the modes 'd' (words), 'b' (bytes) and 'c' (characters), the highlight range, the
// page-wise Home and End, and the rows a compressed dump of a range covers.
#include <stddef.h>
#include "platform/types.h"

namespace Dump_cells {

enum : unsigned { Label_width = 8 };
enum : Mword { Highlight_span = 0x100000, Page = 0x1000 };

char next_mode(char mode);                 // 'c' -> 'd' -> 'b' -> 'c'
unsigned cell_width(char mode);            // 8, or 4 in mode 'c'

// Inclusive range; empty while lo > hi.
struct Highlight
{
  Address lo = 1, hi = 0;
  bool contains(Address a) const { return lo <= a && a <= hi; }
  // [value - span, value + span], cut at 0 and at 0xfffffffe.
  static Highlight around(Mword value);
};

// The cell of one word; `readable` false shows dashes.
void data_cell(char *buf, size_t size, char mode, bool readable, Mword word,
               Highlight const &h);

struct Pos
{
  Mword row;
  unsigned col;     // 1 .. columns - 1
};

struct Geometry
{
  unsigned columns; // with the label column
  static Geometry of(unsigned width);
  Mword bytes_per_row() const { return 4 * (columns - 1); }
  Mword last_row() const { return Mword((Unsigned64(1) << 32) / bytes_per_row() - 1); }
  Address address(Pos p) const { return p.row * bytes_per_row() + 4 * (p.col - 1); }
  Pos at(Address a) const;
  // End: to the last word of the page, or a page further down when already there.
  // (On an 80-column screen the page's last row and column; other widths, whose rows
  // do not divide a page, keep to the page's own words.)
  Pos end(Pos p) const;
  // Home: to the first word of the page, or a page further up when already there.
  Pos home(Pos p) const;
  // The rows a dump of [start, end] prints, counting the row that holds end.
  Mword dump_rows(Address start, Address end) const;
};

} // namespace Dump_cells
