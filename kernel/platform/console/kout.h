#pragma once
// The kernel's output functions. Each takes the global output lock around its work;
// every newline reaches the console as CR LF.
#include <stdarg.h>
#include "platform/types.h"

int kputchar(int c);                         // the character, or 0 on failure
int kfputs(char const *s);                   // console_write's result
int kwrite(char const *buf, size_t len);     // console_write's result
int kputs(char const *s);                    // writes s and a newline
int console_write(char const *buf, size_t len);  // 1 success, 0 error; takes no lock

int kprintf(char const *fmt, ...) __attribute__((format(printf, 1, 2)));
int kvprintf(char const *fmt, va_list args);

class Console;
// The console that console_write writes to: the kernel console once it is built;
// until then (null) output is dropped.
Console *console_output();
void set_console_output(Console *c);
