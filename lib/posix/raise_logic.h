// What raise does with a signal in the calling thread. The signal service has no
// request that sends a signal, so the C library reads the installed action and acts
// on it itself: a handler runs in the caller as the service would run it, and a
// default action that ends the program is the caller's to carry out. Signal numbers,
// sets and flags are the wire's (signal n is bit n - 1).
#pragma once

#include <stdint.h>

namespace Posix {

constexpr uint32_t Sa_nodefer = 0x40000000, Sa_resethand = 0x80000000;

// The end of a program whose signal's default action ends it: 128 + the signal, as
// the service ends it.
constexpr int Fatal_signal_exit_base = 128;

enum class Raise_step {
  Run_handler,    // the action's handler, in the calling thread
  Done,           // ignored, or a default action that ignores it
  End_core,       // the default reports the fault and ends the program
  End_terminate,  // the default ends the program silently
};

// For a wire signal and the handler word of its action (0 default, 1 ignore).
Raise_step raise_step(int wire_sig, uint32_t handler);

// The signals blocked while the handler runs: the action's mask, and the signal
// itself unless the action resets on delivery or asks not to defer it; 9 and 19
// never.
uint64_t handler_blocks(int wire_sig, uint32_t flags, uint64_t mask);

inline uint64_t wire_bit(int wire_sig) { return uint64_t(1) << (wire_sig - 1); }

}  // namespace Posix
