#pragma once
// The kernel's printf-style formatter. Conversions: d i u x X o c s p % with the
// flags '-', '0', ' ', '+', '#', a field width and precision (digits or '*'), and the
// length modifiers hh h l ll z t j. "%.4s" prints at most four characters, "%p" prints
// 0x and eight hex digits.
#include <stdarg.h>
#include "platform/types.h"

// Receives the formatted text in pieces.
struct Format_sink
{
  virtual void put(char const *s, size_t len) = 0;
protected:
  ~Format_sink() = default;
};

// Returns the number of characters produced.
int kvformat(Format_sink &sink, char const *fmt, va_list args);

// Bounded formatting into a buffer; always NUL-terminates when size > 0 and returns
// the length the full text would have had (as C's snprintf).
int kvsnprintf(char *buf, size_t size, char const *fmt, va_list args);
int ksnprintf(char *buf, size_t size, char const *fmt, ...) __attribute__((format(printf, 3, 4)));
