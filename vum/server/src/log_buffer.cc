#include "log_buffer.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include "debug.h"

namespace Vum {

namespace {
struct Line_buffer
{
  enum : unsigned { Size = 1024 };
  char buf[Size];
  unsigned fill = 0;
  Log_line *current = nullptr;

  void flush()
  {
    if (fill && out_write)
      out_write(buf, fill);
    fill = 0;
  }

  void commit(unsigned n)
  {
    unsigned const start = fill;
    fill += n;
    char *nl = static_cast<char *>(memchr(buf + start, '\n', n));
    if (!nl)
      return;
    unsigned const line = unsigned(nl - buf) + 1;
    if (out_write)
      out_write(buf, line);
    memmove(buf, buf + line, fill - line);
    fill -= line;
  }

  void put(char const *s, unsigned n)
  {
    if (fill + n > Size - 1)
      flush();
    // A piece longer than the buffer goes out in buffer-sized parts.
    while (n)
      {
        unsigned k = n < Size - 1 - fill ? n : Size - 1 - fill;
        memcpy(buf + fill, s, k);
        commit(k);
        s += k;
        n -= k;
        if (n)
          flush();
      }
  }

  void printf(char const *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    if (fill + strlen(fmt) + 50 > Size - 1)
      flush();
    va_list a;
    va_start(a, fmt);
    int n = vsnprintf(buf + fill, Size - fill, fmt, a);
    va_end(a);
    if (n < 0)
      return;
    if (unsigned(n) >= Size - fill)
      n = int(Size - fill - 1);
    commit(unsigned(n));
  }
};

Line_buffer &line_buffer()
{
  static Line_buffer b;
  return b;
}
}

void log_buffer_flush() { line_buffer().flush(); }

Log_line::Log_line(char const *tag, size_t len, uint8_t colour) : _colour(colour)
{
  _tag_len = uint8_t(len < Tag_max ? len : Tag_max);
  memcpy(_tag, tag, _tag_len);
}

Log_line::~Log_line()
{
  if (line_buffer().current == this)
    line_buffer().current = nullptr;
}

uint8_t Log_line::colour_of(char c)
{
  static char const letters[] = "rgybmcw";
  // "n" is what callers write for the bright black of "N".
  if (c == 'N' || c == 'n')
    return 8;
  for (unsigned i = 0; letters[i]; ++i)
    {
      if (c == letters[i])
        return uint8_t(i + 1);
      if (c == letters[i] - 'a' + 'A')
        return uint8_t(i + 9);
    }
  return 0;
}

void Log_line::write(char const *text, size_t len)
{
  Line_buffer &b = line_buffer();
  char const *nul = static_cast<char const *>(memchr(text, 0, len));
  if (nul)
    len = size_t(nul - text);
  while (len)
    {
      if (_colour)
        b.printf("\033[%s3%dm", (_colour & 8) ? "01;" : "", _colour & 7);
      else
        b.printf("\033[0m");
      if (b.current != this)
        {
          if (b.current)
            b.put("\n", 1);
          unsigned n = _tag_len < 8 ? _tag_len : 8;
          b.printf("%.*s%*s%s", int(n), _tag, int(8 - n), "", _line_open ? ": " : "| ");
        }
      char const *nl = static_cast<char const *>(memchr(text, '\n', len));
      size_t piece = nl ? size_t(nl - text) : len;
      b.put(text, unsigned(piece));
      text += piece;
      len -= piece;
      if (nl)
        {
          if (_colour)
            b.put("\033[0m\n", 5);
          else
            b.put("\n", 1);
          _line_open = false;
          b.current = nullptr;
          ++text;
          --len;
        }
      else
        {
          _line_open = true;
          b.current = this;
        }
    }
  if (_line_open && _colour)
    b.printf("\033[0m");
}

} // namespace Vum
