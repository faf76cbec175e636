// The frame a signal handler runs on: where it goes, what it holds and how the
// interrupted thread's registers change for the handler and back for the return.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sig_actions.h"
#include "signal_queue.h"

namespace Tavo {

// The exception record of an exception IPC: 22 words.
struct Exc_regs {
  uint32_t pfa, err, r[13], sp, ulr, reserved, ip, cpsr, tpidruro, tpidrurw;
};
static_assert(sizeof(Exc_regs) == 22 * 4);

struct Signal_frame {
  static constexpr size_t Size = 1264;
  // The execution state the handler's entry leaves: Thumb and the if-then bits.
  static constexpr uint32_t Psr_thumb = 0x20, Psr_it = 0x0600fc00;
  static constexpr size_t Regs = 32, Pc = 92, Cpsr = 96, Fault = 100, Mask = 104, Info = 624,
                          Utcb = 752, Utcb_size = 512;

  // The stack the frame goes on: the alternate stack's top for an action that asks for
  // it while the thread is not on it already, else the thread's own sp.
  static uint32_t stack_for(uint32_t sp, const Sig_action &action, const Alt_stack &alt);
  // The frame's address below sp, or 0 when it would wrap below address 0.
  static uint32_t address_below(uint32_t sp);

  // Writes the frame at `at` (its address in the thread: addr).
  static void write(unsigned char *at, const Exc_regs &regs, const Sig_entry &entry,
                    Sig_set blocked, const void *utcb);
  // The registers that enter the handler through the trampoline: sp at the frame, r0
  // the signal number as the C library counts it, r1 the siginfo, r2 the frame, r12 the
  // handler, in ARM state.
  static void enter_handler(Exc_regs *regs, uint32_t addr, int libc_signo, uint32_t handler,
                            uint32_t trampoline);
  // The return: registers, UTCB and blocked mask back from the frame at `at`.
  static void restore(const unsigned char *at, Exc_regs *regs, void *utcb, Sig_set *blocked);
};

// The blocked mask and action after a delivery of sig with the action.
void after_delivery(Sig_actions &actions, unsigned sig, Sig_set *blocked);

}  // namespace Tavo
