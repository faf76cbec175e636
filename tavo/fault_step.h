// What the runtime does with an exception of an application thread: return from a
// signal handler, deliver the pending signals, report an unknown exception, run the
// default action of the fault's signal, or queue it for the thread's handler.
#pragma once

#include <cstdint>

#include "exception_signal_map.h"
#include "sig_actions.h"

namespace Tavo {

enum class Fault_step { Signal_return, Deliver_pending, Unhandled_report, Default_action, Queue_and_deliver };

// trampoline_trap: the address of the trapping instruction of the signal trampoline.
// For the two signal steps the fault's signal is stored in *sig. A fault signal that is
// ignored or blocked cannot be: it takes its default action.
Fault_step fault_step(Exc_regs const &regs, uint32_t trampoline_trap, Sig_actions const &actions, Sig_set blocked,
                      Exception_signal *sig);

}  // namespace Tavo
