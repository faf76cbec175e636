#include "debugger/string_buffer.h"
#include "platform/libc/kformat.h"

bool String_buffer::vprintf(char const *fmt, va_list args)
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

bool String_buffer::printf(char const *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  bool r = vprintf(fmt, args);
  va_end(args);
  return r;
}

bool String_buffer::append(char const *text, size_t len)
{
  return printf("%.*s", int(len), text);
}

void String_buffer::fill_blanks()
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
