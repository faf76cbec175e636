#pragma once
// A bounded text buffer: printf appends at the cursor; a text that does not fit is
// cut at the buffer's end, and nothing more is written after that.
#include <stdarg.h>
#include "platform/types.h"

class String_buffer
{
public:
  String_buffer(char *buf, size_t size) : _begin(buf), _cur(buf), _space(size)
  {
    if (size)
      *buf = 0;
  }

  // True when the whole text fitted.
  bool printf(char const *fmt, ...) __attribute__((format(printf, 2, 3)));
  bool vprintf(char const *fmt, va_list args);
  bool append(char const *text, size_t len);

  // Blanks up to the end of the buffer, then the terminator.
  void fill_blanks();

  char const *begin() const { return _begin; }
  size_t length() const { return size_t(_cur - _begin); }
  size_t space() const { return _space; }

private:
  char *_begin, *_cur;
  size_t _space;   // bytes left, the terminator's included
};
