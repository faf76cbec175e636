#include "debugger/views/dump_cells.h"
#include "platform/libc/kformat.h"

namespace Dump_cells {

char next_mode(char mode) { return mode == 'c' ? 'd' : mode == 'd' ? 'b' : 'c'; }

unsigned cell_width(char mode) { return mode == 'c' ? 4 : 8; }

Highlight Highlight::around(Mword value)
{
  Highlight h;
  h.lo = value < Highlight_span ? 0 : value - Highlight_span;
  h.hi = value > 0xfffffffeu - Highlight_span ? 0xfffffffeu : value + Highlight_span;
  return h;
}

void data_cell(char *buf, size_t size, char mode, bool readable, Mword word,
               Highlight const &h)
{
  if (!readable)
    {
      ksnprintf(buf, size, "%.*s", int(cell_width(mode)), "----------------");
      return;
    }
  unsigned char b[4];
  for (unsigned i = 0; i < 4; ++i)
    b[i] = (word >> (8 * i)) & 0xff;
  switch (mode)
    {
    case 'b':
      ksnprintf(buf, size, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
      return;
    case 'c':
      for (unsigned i = 0; i < 4 && i + 1 < size; ++i)
        buf[i] = b[i] >= 32 && b[i] <= 126 ? char(b[i]) : '.';
      if (size)
        buf[size < 5 ? size - 1 : 4] = 0;
      return;
    default:
      if (word == 0)
        ksnprintf(buf, size, "%*lu", 8, 0ul);
      else if (word == ~Mword(0))
        ksnprintf(buf, size, "%*d", 8, -1);
      else if (h.contains(word))
        ksnprintf(buf, size, "%s%08lx\033[m", "\033[33;1m", word);
      else
        ksnprintf(buf, size, "%08lx", word);
    }
}

Geometry Geometry::of(unsigned width)
{
  unsigned cols = width > Label_width ? (width - Label_width) / 9 + 1 : 2;
  return { cols < 2 ? 2u : cols };
}

Pos Geometry::at(Address a) const
{
  return { a / bytes_per_row(), unsigned((a % bytes_per_row()) / 4) + 1 };
}

Pos Geometry::end(Pos p) const
{
  Address a = address(p);
  Address last = a | (Page - 4);
  if (a != last)
    return at(last);
  Mword step = Page / bytes_per_row();
  if (!step)
    step = 1;
  return { p.row > last_row() - step ? last_row() : p.row + step, p.col };
}

Pos Geometry::home(Pos p) const
{
  Address a = address(p);
  Address first = a & ~(Page - 1);
  if (a != first)
    return at(first);
  Mword step = Page / bytes_per_row();
  if (!step)
    step = 1;
  return { p.row < step ? 0 : p.row - step, p.col };
}

Mword Geometry::dump_rows(Address start, Address end) const
{
  return at(end).row - at(start).row + 1;
}

} // namespace Dump_cells
