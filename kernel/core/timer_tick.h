#pragma once
// The CPU's periodic timer tick (1 ms). For now it only counts; scheduling and
// timeouts hook into it later.
#include "platform/types.h"

namespace Timer_tick {
// Binds the tick's interrupt object to the hyp timer of the boot CPU.
void setup_boot_cpu();
// Unmasks the tick's interrupt and programs the first tick.
void enable();
// Ticks taken since boot.
Mword count();
}
