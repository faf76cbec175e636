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
