#include "debugger/views/objspace_cells.h"
#include "debugger/string_buffer.h"

void Objspace_cells::cell(String_buffer &b, Mword id, uint8_t flags, Mword obj_word,
                          char const *type, unsigned type_escapes)
{
  b.printf("%05lx%c%c%c %-*s", static_cast<unsigned long>(id), (flags & Flag_deletable) ? 'D' : '-',
           (obj_word & Right_s) ? 'S' : '-', (obj_word & Right_w) ? 'W' : '-',
           int(Type_width + type_escapes), type);
}
