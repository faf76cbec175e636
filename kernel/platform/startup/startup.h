#pragma once
// The start-up stages and the hand-off to the kernel proper.
#include "platform/types.h"

namespace Startup {
void stage1();
void stage2();
}

// Set when the boot thread starts, cleared by the shutdown path.
extern bool volatile kernel_running;

// Set by stage 1 when the boot CPU's timer tick is to poll the kernel console.
extern bool volatile tick_polls_console;

// The kernel's main function, provided by the core: never returns.
[[noreturn]] void kernel_main();
