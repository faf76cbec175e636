#pragma once
// Debug and error printers: a component's name and a mask of debug levels; the
// prefix of a debug message is printed only when the mask meets the program's debug
// level word. Everything goes to the standard output.
#include <stdarg.h>

extern "C" {
// The program's debug level word: each bit enables one kind of message.
extern unsigned long qb_debug_level;
}

namespace Qb {

class Dbg
{
public:
  enum Level : unsigned long
  {
    Info = 1, Warn = 2, Boot = 4, Server = 0x10, Exceptions = 0x20, Cmd_line = 0x40,
    Loader = 0x80, Name_space = 0x400,
  };

  constexpr Dbg(unsigned long mask, char const *component, char const *subsys = nullptr)
    : _mask(mask), _component(component), _subsys(subsys) {}

  bool is_active() const { return (_mask & qb_debug_level) != 0; }

  // "%s[%s]: " or "%s: " (when the mask meets the level word), then the message,
  // which is printed in any case.
  int printf(char const *fmt, ...) const __attribute__((format(printf, 2, 3)));
  // The message alone.
  int vprintf(char const *fmt, va_list args) const;

private:
  unsigned long _mask;
  char const *_component;
  char const *_subsys;
};

class Err
{
public:
  enum Kind { Normal = 0, Fatal = 1 };
  constexpr explicit Err(Kind kind = Normal, char const *component = "") : _kind(kind), _component(component) {}

  // "<component>: ERROR: " or "<component>: FATAL: ", then the message.
  int printf(char const *fmt, ...) const __attribute__((format(printf, 2, 3)));

private:
  Kind _kind;
  char const *_component;
};

} // namespace Qb
