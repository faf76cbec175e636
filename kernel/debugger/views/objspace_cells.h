#pragma once
// The cells of the capability-table view, apart from the kernel so that their
// texts run on the host.
#include "platform/types.h"

class String_buffer;

namespace Objspace_cells {

enum : unsigned { Type_width = 7 };
enum : Mword { Flag_deletable = 0x8, Right_w = 0x1, Right_s = 0x2 };

// "%05lx" of the id, "D", "S", "W" or "-" each, and the type name padded to seven
// visible characters (type_escapes: the bytes of its colour sequences).
void cell(String_buffer &b, Mword id, uint8_t flags, Mword obj_word, char const *type,
          unsigned type_escapes);

} // namespace Objspace_cells
