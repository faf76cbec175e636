#pragma once
// Kernel assertions: a failed one prints its report and stops the kernel (see panic.h).
#include "platform/panic.h"

#define kassert(expr)                                                              \
  do {                                                                             \
    if (__builtin_expect(!(expr), 0))                                              \
      assert_fail(#expr, __FILE__, __LINE__, __builtin_return_address(0));        \
  } while (0)
