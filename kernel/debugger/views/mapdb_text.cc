#include "debugger/views/mapdb_text.h"
#include "debugger/string_buffer.h"

namespace Mapdb_text {

void page_size(String_buffer &b, Unsigned64 bytes)
{
  static char const units[] = "BKMGTPX";
  unsigned u = 0;
  while (bytes >= 1024 && units[u + 1])
    {
      bytes /= 1024;
      ++u;
    }
  b.printf("%lu%c", static_cast<unsigned long>(bytes), units[u]);
}

Mword step(Mword frame, Mword last, Step s)
{
  enum : Mword { Super = 512 };
  switch (s)
    {
    case Next:
      return frame >= last ? 0 : frame + 1;
    case Prev:
      return frame == 0 || frame > last ? last : frame - 1;
    case Next_super:
      {
        Mword n = (frame + Super) & ~(Super - 1);
        return n < frame || n > last ? 0 : n;
      }
    case Prev_super:
      return frame < Super ? last : (frame - Super) & ~(Super - 1);
    }
  return frame;
}

} // namespace Mapdb_text
