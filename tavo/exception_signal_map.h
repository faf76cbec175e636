// Which signal an exception of an application thread raises, what a signal's default
// action is, and the register and stack lines of a fault report.
#pragma once

#include <cstdint>
#include <string>

#include "signal_frame.h"

namespace Tavo {

struct Exception_signal {
  enum Kind { Signal, Deliver_pending, Unhandled } kind;
  unsigned signo = 0;
  int code = 0;
  uint32_t addr = 0;
};

struct Exception_signal_map {
  static Exception_signal classify(const Exc_regs &regs);
};

// Default actions, by the signal's bit n in these masks.
constexpr uint32_t Core_signal_mask = 0x830009f8;
constexpr uint32_t Terminate_signal_mask = 0x0400f606;
constexpr int Fatal_signal_exit_base = 128;

enum class Default_action { Ignore, Core, Terminate };
Default_action default_action(unsigned sig);

// The report's text lines (without the printer's prefix).
std::string register_lines(const Exc_regs &regs);
// The first line of the report of an exception that raises no signal: the program, the
// pc, the fault address with the write flag in bit 1, the loader flags.
std::string unhandled_line(const char *path, const Exc_regs &regs, uint32_t ldr_flags);
std::string cpsr_line(uint32_t cpsr);

// The stack dump from sp: the lines after "Stack dump:". `region_end` answers the last
// byte of the region that holds an address (false: none); `present` makes a page
// readable (false: it cannot be); `word` reads one word.
struct Stack_access {
  virtual ~Stack_access() = default;
  virtual bool region_end(uint32_t addr, uint32_t *last) = 0;
  virtual bool present(uint32_t page) = 0;
  virtual uint32_t word(uint32_t addr) = 0;
};
std::string stack_dump(uint32_t sp, Stack_access &mem);

}  // namespace Tavo
