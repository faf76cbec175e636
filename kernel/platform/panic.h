#pragma once
// The kernel's ways to die. Each prints its report on every console but the
// compressed-dump ones and ends in abort(), which gives the debugger a chance
// and then shuts the machine down.
#include "platform/types.h"

[[noreturn]] void panic(char const *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void assert_fail(char const *expr, char const *file, unsigned line, void const *caller);
namespace Kernel { [[noreturn]] void abort(); }
