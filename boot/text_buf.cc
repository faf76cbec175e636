#include "text_buf.h"

namespace Boot {

void Text_buf::putc(char c)
{
  // Keep the last byte for the NUL; a cut message is still better than none.
  if (_len + 1 < Size)
    {
      _buf[_len++] = c;
      _buf[_len] = 0;
    }
}

Text_buf &Text_buf::operator<<(char const *s)
{
  while (*s)
    putc(*s++);
  return *this;
}

Text_buf &Text_buf::put(char const *s, uint32_t len)
{
  for (uint32_t i = 0; i < len && s[i]; ++i)
    putc(s[i]);
  return *this;
}

Text_buf &Text_buf::hex(uint64_t v)
{
  int digits = 8;
  while (digits < 16 && (v >> (4 * digits)))
    ++digits;
  putc('0');
  putc('x');
  for (int d = digits - 1; d >= 0; --d)
    putc("0123456789abcdef"[(v >> (4 * d)) & 0xf]);
  return *this;
}

Text_buf &Text_buf::dec(uint32_t v)
{
  char tmp[10];
  int n = 0;
  do
    tmp[n++] = char('0' + v % 10);
  while (v /= 10);
  while (n)
    putc(tmp[--n]);
  return *this;
}

} // namespace Boot
