#pragma once
// A bounded text buffer: printf appends at the cursor; a text that does not fit is
// cut at the buffer's end, and nothing more is written after that. Header-only, so
// that the formatters of trace events anywhere in the kernel can use it.
#include <stdarg.h>
#include "platform/libc/kformat.h"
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
  bool printf(char const *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    va_list args;
    va_start(args, fmt);
    bool r = vprintf(fmt, args);
    va_end(args);
    return r;
  }

  bool vprintf(char const *fmt, va_list args)
  {
    if (_space == 0)
      return false;
    int n = kvsnprintf(_cur, _space, fmt, args);
    if (n < 0)
      return false;
    if (size_t(n) < _space)
      {
        _cur += n;
        _space -= size_t(n);
        return true;
      }
    _cur += _space - 1;
    _space = 0;
    return false;
  }

  bool append(char const *text, size_t len) { return printf("%.*s", int(len), text); }

  // Blanks up to the end of the buffer, then the terminator.
  void fill_blanks()
  {
    if (_space == 0)
      return;
    while (_space > 1)
      {
        *_cur++ = ' ';
        --_space;
      }
    *_cur = 0;
  }

  char const *begin() const { return _begin; }
  size_t length() const { return size_t(_cur - _begin); }
  size_t space() const { return _space; }

private:
  char *_begin, *_cur;
  size_t _space;   // bytes left, the terminator's included
};
