#include "frame_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

namespace Bt {

namespace {

void append(std::string &out, char const *fmt, ...) __attribute__((format(printf, 2, 3)));

void append(std::string &out, char const *fmt, ...) {
  char buf[384];
  va_list ap;
  va_start(ap, fmt);
  int const n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0)
    out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

}  // namespace

std::string display_name(char const *raw) {
  int status = -1;
  char *d = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string out;
  if (d && status == 0)
    out = d;
  else
    out = std::string(raw) + "()";
  free(d);
  return out;
}

std::string frame_line(Frame_state &s, uint32_t a, char const *file, int line, char const *function,
                       Symbol_lookup *symbols) {
  std::string out;
  uint32_t const run = a + s.seg_base - s.load_addr;
  append(out, "#%d 0x%08lx", s.counter, (unsigned long)run);
  if (s.module[0])
    append(out, " = 0x%lx@%s", (unsigned long)a, s.module);
  out += ": ";
  if (function) {
    out += display_name(function);
  } else {
    std::string name;
    uint32_t offset = 0;
    if (s.has_image && symbols && symbols->lookup(run, &name, &offset)) {
      out += display_name(name.c_str());
      append(out, "+0x%lx", (unsigned long)offset);
    } else {
      out += "unknown";
    }
  }
  if ((file && file[0]) || line != 0)
    append(out, " at %s:%d", file ? file : "", line);
  out += "\n";
  ++s.counter;
  return out;
}

}  // namespace Bt
