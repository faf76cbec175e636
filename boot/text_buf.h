#pragma once
// A fixed buffer for the loader's one error message: no heap, no printf.
#include <stdint.h>

namespace Boot {

class Text_buf
{
public:
  Text_buf &operator<<(char const *s);
  Text_buf &put(char const *s, uint32_t len);
  Text_buf &hex(uint64_t v);             // "0x" and at least 8 digits
  Text_buf &dec(uint32_t v);

  char const *c_str() const { return _buf; }
  bool empty() const { return _len == 0; }
  void clear() { _len = 0; _buf[0] = 0; }

private:
  void putc(char c);

  enum { Size = 192 };
  char _buf[Size] = {};
  uint32_t _len = 0;
};

} // namespace Boot
