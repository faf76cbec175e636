#pragma once
// The generic timer's registers for tests: ID and frequency as a test sets them, a
// counter that advances by `step` at every read, and a log of every write.
#include <string>
#include <vector>
#include "platform/types.h"

namespace Fake_timer_regs {

struct Write
{
  std::string reg;
  Unsigned64 value;
  bool operator==(Write const &) const = default;
};

extern Mword id_pfr1;
extern Mword cntfrq;
extern Unsigned64 count;
extern Unsigned64 step;
extern unsigned frozen_reads;   // reads that still find the counter standing
extern unsigned count_reads;
extern std::vector<Write> writes;

void reset();

} // namespace Fake_timer_regs
