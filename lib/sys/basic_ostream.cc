#include "sys/basic_ostream.h"

namespace Qb {

void Basic_ostream::put_unsigned(unsigned long long v)
{
  char digits[64];
  unsigned n = 0;
  do
    {
      digits[sizeof(digits) - ++n] = "0123456789abcdef"[v % _base];
      v /= _base;
    }
  while (v);
  write(digits + sizeof(digits) - n, n);
}

void Basic_ostream::put_number(Backend *b, unsigned long long v, unsigned base, unsigned width,
                               char fill)
{
  if (!b || base < 2 || base > 16)
    return;
  char digits[Max_digits];
  unsigned n = 0;
  do
    {
      digits[Max_digits - ++n] = "0123456789abcdef"[v % base];
      v /= base;
    }
  while (v && n < Max_digits);
  if (width > Max_digits)
    width = Max_digits;
  if (width > n)
    {
      char pad[Max_digits];
      for (unsigned i = 0; i < width - n; ++i)
        pad[i] = fill;
      b->write(pad, width - n);
    }
  else if (width && width < n)
    n = width;
  b->write(digits + Max_digits - n, n);
}

void Basic_ostream::put_signed(long long v)
{
  if (v < 0)
    {
      write("-", 1);
      // The magnitude of the most negative value does not fit the signed type.
      put_unsigned(0ull - static_cast<unsigned long long>(v));
    }
  else
    put_unsigned(static_cast<unsigned long long>(v));
}

Basic_ostream &operator<<(Basic_ostream &s, char const *text)
{
  if (!text)
    text = "(NULL)";
  unsigned long n = 0;
  while (text[n])
    ++n;
  s.write(text, n);
  return s;
}

Basic_ostream &operator<<(Basic_ostream &s, char c)
{
  s.write(&c, 1);
  return s;
}

} // namespace Qb
