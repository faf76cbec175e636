#pragma once
// Controls of the host fakes of processor, clock and panic.
#include <stdexcept>
#include <string>
#include "platform/types.h"

namespace Fake {

// The processor: interrupt mask, MPIDR, and counters of hint instructions.
struct Cpu
{
  bool irqs_off = false;
  bool fiqs_off = false;
  Mword mpidr = 0x80000000;
  unsigned yields = 0;
  unsigned wfis = 0;
  unsigned wfis_unmasked = 0;     // waits entered with interrupts let in
  void (*on_yield)() = nullptr;   // e.g. to advance the fake clock while a loop waits
};
extern Cpu cpu;

// The microsecond clock; delay_us advances it by the waited time.
extern Unsigned64 now_us;

// A kernel panic or failed assertion on the host throws this.
struct Kernel_stop : std::runtime_error
{
  explicit Kernel_stop(std::string const &what) : std::runtime_error(what) {}
};

void reset();

} // namespace Fake
