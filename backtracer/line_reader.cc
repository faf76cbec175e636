#include "line_reader.h"

#include "dwarf_lines.h"

namespace Bt {

namespace {

const char *const Sections[BT_LINES_SECTIONS] = {
    ".debug_info", ".debug_line", ".debug_abbrev", ".debug_ranges", ".debug_str",
    ".debug_addr", ".debug_str_offsets", ".debug_line_str", ".debug_rnglists"};

backtrace_state *state_of(Elf_image &image) {
  if (image.state || image.state_failed)
    return image.state;
  const unsigned char *data[BT_LINES_SECTIONS];
  size_t size[BT_LINES_SECTIONS];
  for (unsigned i = 0; i < BT_LINES_SECTIONS; ++i)
    data[i] = image.section(Sections[i], &size[i]);
  bool big_endian = image.image[5] == 2;
  image.state = data[0] ? bt_lines_create(data, size, big_endian) : nullptr;
  image.state_failed = !image.state;
  return image.state;
}

int take_first(void *data, uintptr_t, const char *file, int line, const char *function) {
  Line *out = static_cast<Line *>(data);
  out->file = file;
  out->line = line;
  out->function = function;
  return 1;
}

}  // namespace

bool lookup_line(Elf_image &image, uint32_t link_address, Line *out) {
  backtrace_state *state = state_of(image);
  if (!state)
    return false;
  *out = Line();
  return bt_lines_lookup(state, link_address, take_first, out) == 1 &&
         (out->file || out->line || out->function);
}

}  // namespace Bt
