#include "print.h"
#include "cstr.h"
#include "sys.h"

namespace Rt {
namespace {

enum : unsigned
{
  Log_write = 0,
  Log_max_text = 244,     // more is dropped by the log object, not cut
  Print_buffer = 512,
};

struct Out
{
  char *buf;
  size_t size;
  size_t len = 0;

  void put(char c)
  {
    if (len + 1 < size)
      buf[len] = c;
    ++len;
  }
};

void put_number(Out &o, unsigned long long v, unsigned base, bool upper, bool negative,
                unsigned width, char pad, bool left)
{
  char digits[24];
  unsigned n = 0;
  char const *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do
    {
      digits[n++] = set[v % base];
      v /= base;
    }
  while (v);
  unsigned total = n + (negative ? 1 : 0);
  // Zero padding goes between the sign and the digits, blanks before the sign.
  if (negative && pad == '0')
    o.put('-');
  if (!left)
    for (; total < width; ++total)
      o.put(pad);
  if (negative && pad != '0')
    o.put('-');
  while (n)
    o.put(digits[--n]);
  if (left)
    for (; total < width; ++total)
      o.put(' ');
}

} // namespace

int vformat(char *buf, size_t size, char const *fmt, va_list ap)
{
  Out o{ buf, size };
  for (; *fmt; ++fmt)
    {
      if (*fmt != '%')
        {
          o.put(*fmt);
          continue;
        }
      ++fmt;
      bool left = false;
      char pad = ' ';
      for (;; ++fmt)
        if (*fmt == '-')
          left = true;
        else if (*fmt == '0')
          pad = '0';
        else
          break;
      if (left)
        pad = ' ';
      unsigned width = 0;
      for (; *fmt >= '0' && *fmt <= '9'; ++fmt)
        width = width * 10 + unsigned(*fmt - '0');
      unsigned longs = 0;
      for (; *fmt == 'l'; ++fmt)
        ++longs;
      switch (*fmt)
        {
        case 'c':
          o.put(char(va_arg(ap, int)));
          break;
        case 's':
          {
            char const *s = va_arg(ap, char const *);
            if (!s)
              s = "(null)";
            unsigned n = unsigned(strlen(s));
            if (!left)
              for (; n < width; ++n)
                o.put(' ');
            for (; *s; ++s)
              o.put(*s);
            if (left)
              for (; n < width; ++n)
                o.put(' ');
            break;
          }
        case 'd':
        case 'i':
          {
            long long v = longs >= 2 ? va_arg(ap, long long) : va_arg(ap, long);
            unsigned long long mag = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
            put_number(o, mag, 10, false, v < 0, width, pad, left);
            break;
          }
        case 'u':
        case 'x':
        case 'X':
          {
            unsigned long long v = longs >= 2 ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned long);
            put_number(o, v, *fmt == 'u' ? 10 : 16, *fmt == 'X', false, width, pad, left);
            break;
          }
        case 'p':
          o.put('0');
          o.put('x');
          put_number(o, reinterpret_cast<unsigned long>(va_arg(ap, void *)), 16, false, false, 8, '0', false);
          break;
        case '%':
          o.put('%');
          break;
        case '\0':
          --fmt;   // a lone '%' at the end: stop at the terminator
          break;
        default:
          o.put('%');
          o.put(*fmt);
          break;
        }
    }
  if (size)
    buf[o.len < size ? o.len : size - 1] = '\0';
  return int(o.len);
}

void write(char const *text, size_t len)
{
  qb_utcb_t *u = utcb();
  while (len)
    {
      size_t n = len < Log_max_text ? len : Log_max_text;
      u->mr[0] = Log_write;
      u->mr[1] = n;
      memcpy(&u->mr[2], text, n);
      // Send only: the log object answers a write with nothing.
      send(Log, tag(QB_PROTO_LOG, 2 + unsigned((n + 3) / 4)));
      text += n;
      len -= n;
    }
}

void print(char const *fmt, ...)
{
  char buf[Print_buffer];
  va_list ap;
  va_start(ap, fmt);
  int n = vformat(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  write(buf, size_t(n) < sizeof(buf) ? size_t(n) : sizeof(buf) - 1);
}

void verdict(char const *program, char const *name, bool ok, char const *fmt, ...)
{
  if (ok)
    {
      print("%s: %s: ok\n", program, name);
      return;
    }
  char detail[200];
  va_list ap;
  va_start(ap, fmt);
  vformat(detail, sizeof(detail), fmt, ap);
  va_end(ap);
  print("%s: %s: FAIL %s\n", program, name, detail);
}

} // namespace Rt
