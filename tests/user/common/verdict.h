#pragma once
// The line a test program on the C library prints for each case on stdout:
// "<program>: <name>: ok", or what the case saw instead.
#include <stdarg.h>
#include <stdio.h>

struct Verdict {
  const char *program;

  [[gnu::format(printf, 4, 5)]] void operator()(const char *name, bool ok, const char *fmt, ...) const {
    printf("%s: %s: ", program, name);
    if (ok) {
      printf("ok\n");
      return;
    }
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    printf("\n");
  }
};
