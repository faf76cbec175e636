#pragma once
// The root task's debug printers, its debug word and where its output goes. Every
// line of the root task starts with the component "VUM" (or "VUM[fs]", "VUM[ns]").
#include <stdarg.h>

namespace Vum {

// The root task's debug word: which printers print (set by the command line).
extern unsigned debug_level;

// Where the standard and the error stream of the root task write to: the kernel log
// on the board, a capture in host tests.
using Write_fn = void (*)(char const *text, unsigned long len);
extern Write_fn out_write;
extern Write_fn err_write;

class Dbg
{
public:
  enum Level : unsigned
  {
    Info = 0x1, Warn = 0x2, Boot = 0x4, Server = 0x10, Exceptions = 0x20, Loader = 0x80,
    Fs = 0x200, Ns = 0x400,
  };

  constexpr Dbg(unsigned mask, char const *sub = nullptr) : _mask(mask), _sub(sub) {}

  bool enabled() const { return _mask & debug_level; }
  // With the prefix; prints nothing unless the printer is enabled.
  void printf(char const *fmt, ...) const __attribute__((format(printf, 2, 3)));
  // The message alone (continuing a line), also only when enabled.
  void cprintf(char const *fmt, ...) const __attribute__((format(printf, 2, 3)));

private:
  unsigned _mask;
  char const *_sub;
};

// Formatted output on the standard and the error stream.
void out_printf(char const *fmt, ...) __attribute__((format(printf, 1, 2)));
void err_printf(char const *fmt, ...) __attribute__((format(printf, 1, 2)));
void vout_printf(Write_fn w, char const *fmt, va_list args);

// A broken invariant of the root task: prints the assertion and stops the root task
// (and with it the system).
[[noreturn]] void assert_fail(char const *expr, char const *file, unsigned line, char const *func);

// Ends the root task with code (through the C library's exit on the board).
[[noreturn]] void terminate(int code);

} // namespace Vum

#define VUM_ASSERT(c) \
  ((c) ? (void)0 : ::Vum::assert_fail(#c, __FILE__, __LINE__, __PRETTY_FUNCTION__))
