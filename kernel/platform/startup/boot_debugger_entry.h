#pragma once
// At the end of boot: run the options block's boot debugger command, then stop in
// the debugger when the options ask for it.
#include "platform/types.h"

void boot_debugger_entry();

namespace Boot_command {
enum : unsigned { Buffer_size = 128 };
// Copies the command up to the first NUL or blank, at most Buffer_size - 1 characters,
// and NUL-terminates it. Returns the number of characters copied.
unsigned copy(char const *src, size_t src_size, char (&buf)[Buffer_size]);
}
