#pragma once
// Formatted output to the kernel log object (capability slot 5).
#include <stdarg.h>
#include <stddef.h>

namespace Rt {

// Formats into buf (always NUL-terminated when size > 0); answers the length the
// whole text would have. Knows %c %s %d %i %u %x %X %p %%, the flags '0' and '-', a
// width, and the length modifiers l and ll.
int vformat(char *buf, size_t size, char const *fmt, va_list ap);

// Writes text to the console in pieces the log object takes (at most 244 bytes).
void write(char const *text, size_t len);

[[gnu::format(printf, 1, 2)]] void print(char const *fmt, ...);

// One test case's line: "<program>: <name>: ok", or "... FAIL " with the details
// formatted from fmt when the case failed.
[[gnu::format(printf, 4, 5)]] void verdict(char const *program, char const *name, bool ok,
                                           char const *fmt, ...);

} // namespace Rt
