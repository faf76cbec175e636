#include "debugger/views/ptab_cells.h"
#include "platform/libc/kformat.h"

namespace Ptab_cells {

unsigned entries(unsigned level) { return level == 0 ? 4 : 512; }
unsigned va_shift(unsigned level) { return level == 0 ? 30 : level == 1 ? 21 : 12; }

bool valid(Unsigned64 e) { return e & 1; }

bool leaf(Unsigned64 e, unsigned level) { return level == 2 || (e & 3) == 1; }

Unsigned64 output_address(Unsigned64 e, unsigned level)
{
  if (!leaf(e, level))
    return Unsigned64(Mword(e) & ~Mword(0xfff));
  // Only the output address bits: below the block size and above bit 39 are attributes.
  Unsigned64 mask = ((Unsigned64(1) << 40) - 1) & ~((Unsigned64(1) << va_shift(level)) - 1);
  return e & mask;
}

bool cacheable(Unsigned64 e, Variant v)
{
  return v == Kernel ? ((e >> 2) & 7) == 2 : ((e >> 2) & 0xf) == 0xf;
}

bool writable(Unsigned64 e, Variant v)
{
  bool bit7 = e & 0x80;
  return v == Kernel ? !bit7 : bit7;
}

char kind(Unsigned64 e, unsigned level)
{
  if (level == 2)
    return (e & 2) ? 'p' : '?';
  if (leaf(e, level))
    return level == 0 ? 'G' : 'M';
  return 'P';
}

void entry_cell(char *buf, size_t size, Unsigned64 e, unsigned level, Variant v, bool raw,
                bool past_end)
{
  if (past_end)
    ksnprintf(buf, size, "   ###  ");
  else if (raw)
    ksnprintf(buf, size, "%16llx", e);
  else if (!valid(e))
    ksnprintf(buf, size, "        -       ");
  else
    {
      bool is_leaf = leaf(e, level);
      char const *mark = is_leaf && !cacheable(e, v) ? "\033[34;1mn\033[m" : "-";
      int n = ksnprintf(buf, size, "%13llx%s%c", output_address(e, level) >> 12, mark,
                        kind(e, level));
      if (n < 0 || size_t(n) >= size)
        return;
      if (is_leaf)
        ksnprintf(buf + n, size - n, "%s%c\033[m", (e >> 54) & 1 ? "\033[31m" : "",
                  writable(e, v) ? 'w' : 'r');
      else
        ksnprintf(buf + n, size - n, "-");
    }
}

Geometry Geometry::of(unsigned width, unsigned level)
{
  unsigned cols = width > Label_width ? (width - Label_width) / (Cell_width + 1) + 1 : 2;
  if (cols < 2)
    cols = 2;
  unsigned per_row = cols - 1;
  return { cols, (entries(level) + per_row - 1) / per_row };
}

} // namespace Ptab_cells
