// One output line per unwound frame: number, run-time address, link address in its
// file, and the best name known for it.
#pragma once

#include <cstdint>
#include <string>

namespace Bt {

// Symbol lookup in the ELF image of the current frame, by run-time address.
struct Symbol_lookup {
  virtual ~Symbol_lookup() = default;
  virtual bool lookup(uint32_t run_addr, std::string *name, uint32_t *offset) = 0;
};

// Zeroed for every request; the module fields describe the current frame.
struct Frame_state {
  int counter = 0;
  bool has_image = false;
  uint32_t seg_base = 0;
  uint32_t load_addr = 0;
  char module[256] = {};
};

// The line for link address a (no trailing state left behind but the counter, which
// goes up by one). file and function may be null, line 0 when unknown; symbols is
// asked only when no function name is known and the frame has an image.
std::string frame_line(Frame_state &s, uint32_t a, char const *file, int line, char const *function,
                       Symbol_lookup *symbols);

// The demangled name, or the raw name with "()" when it is no mangled name.
std::string display_name(char const *raw);

}  // namespace Bt
