#pragma once
// Halting, shutting down and resetting the board.
#include "platform/types.h"

namespace Platform {

// Run by shutdown before the machine halts; kernel_main installs the exit prompt.
extern void (*shutdown_hook)();
// Set by the exit prompt: halt then resets the board instead of idling forever.
extern bool volatile reboot_on_halt;

// Clears kernel_running, runs the shutdown hook, prints "\nShutting down..." and halts.
[[noreturn]] void shutdown(int code);
[[noreturn]] void halt(int code);
[[noreturn]] void reboot();

// Maps the watchdog once at boot, so that a reset never has to map memory.
void init_reboot();

} // namespace Platform
