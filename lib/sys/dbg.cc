#include "sys/dbg.h"
#include <stdio.h>

unsigned long qb_debug_level;

namespace Qb {

int Dbg::vprintf(char const *fmt, va_list args) const { return ::vprintf(fmt, args); }

int Dbg::printf(char const *fmt, ...) const
{
  int n = 0;
  if (_component && is_active())
    n = _subsys ? ::printf("%s[%s]: ", _component, _subsys) : ::printf("%s: ", _component);
  va_list args;
  va_start(args, fmt);
  n += ::vprintf(fmt, args);
  va_end(args);
  return n;
}

int Err::printf(char const *fmt, ...) const
{
  static char const *const kinds[] = { "ERROR: ", "FATAL: " };
  int n = ::printf("%s: %s", _component, kinds[_kind == Fatal]);
  va_list args;
  va_start(args, fmt);
  n += ::vprintf(fmt, args);
  va_end(args);
  return n;
}

} // namespace Qb
