#include <cstdarg>
#include <cstdio>
#include "fakes/fakes.h"
#include "platform/panic.h"

void panic(char const *fmt, ...)
{
  char buf[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  throw Fake::Kernel_stop(std::string("Panic: ") + buf);
}

void assert_fail(char const *expr, char const *, unsigned, void const *)
{
  throw Fake::Kernel_stop(std::string("Assertion failed: ") + expr);
}
