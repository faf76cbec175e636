#include "debug.h"
#include <stdio.h>
#include <string.h>

namespace Vum {

unsigned debug_level = Dbg::Info | Dbg::Warn;
Write_fn out_write;
Write_fn err_write;

void vout_printf(Write_fn w, char const *fmt, va_list args)
{
  char buf[256];
  int n = vsnprintf(buf, sizeof(buf), fmt, args);
  if (n < 0 || !w)
    return;
  w(buf, (unsigned long)n < sizeof(buf) ? (unsigned long)n : sizeof(buf) - 1);
}

void out_printf(char const *fmt, ...)
{
  va_list a;
  va_start(a, fmt);
  vout_printf(out_write, fmt, a);
  va_end(a);
}

void err_printf(char const *fmt, ...)
{
  va_list a;
  va_start(a, fmt);
  vout_printf(err_write, fmt, a);
  va_end(a);
}

void Dbg::printf(char const *fmt, ...) const
{
  if (!enabled())
    return;
  if (_sub)
    out_printf("VUM[%s]: ", _sub);
  else
    out_printf("VUM: ");
  va_list a;
  va_start(a, fmt);
  vout_printf(out_write, fmt, a);
  va_end(a);
}

void Dbg::cprintf(char const *fmt, ...) const
{
  if (!enabled())
    return;
  va_list a;
  va_start(a, fmt);
  vout_printf(out_write, fmt, a);
  va_end(a);
}

} // namespace Vum
