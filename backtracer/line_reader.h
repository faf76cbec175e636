// The line reader of one image: its DWARF sections collected by name and handed to the
// DWARF reader once; later lookups read only memory.
#pragma once

#include "elf_image_cache.h"

namespace Bt {

struct Line {
  const char *file = nullptr;
  int line = 0;
  const char *function = nullptr;
};

// The innermost source position of a link address; false when the image has no line
// information for it.
bool lookup_line(Elf_image &image, uint32_t link_address, Line *out);

}  // namespace Bt
