#include "raise_logic.h"

namespace Posix {

namespace {

// The service's default actions, bit n for signal n: a report and a backtrace, or a
// silent end; every other signal is ignored.
constexpr uint32_t Core_signal_mask = 0x830009f8;
constexpr uint32_t Terminate_signal_mask = 0x0400f606;

bool in_mask(uint32_t mask, int sig) { return sig > 0 && sig < 32 && (mask >> sig & 1); }

constexpr uint64_t Unblockable = (uint64_t(1) << (9 - 1)) | (uint64_t(1) << (19 - 1));

}  // namespace

Raise_step raise_step(int wire_sig, uint32_t handler) {
  if (handler == 1)
    return Raise_step::Done;
  if (handler != 0)
    return Raise_step::Run_handler;
  if (in_mask(Core_signal_mask, wire_sig))
    return Raise_step::End_core;
  if (in_mask(Terminate_signal_mask, wire_sig))
    return Raise_step::End_terminate;
  return Raise_step::Done;
}

uint64_t handler_blocks(int wire_sig, uint32_t flags, uint64_t mask) {
  uint64_t blocks = mask;
  if (!(flags & (Sa_resethand | Sa_nodefer)) && wire_sig >= 1 && wire_sig <= 64)
    blocks |= wire_bit(wire_sig);
  return blocks & ~Unblockable;
}

}  // namespace Posix
