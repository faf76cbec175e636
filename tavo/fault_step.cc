#include "fault_step.h"

namespace Tavo {

Fault_step fault_step(Exc_regs const &regs, uint32_t trampoline_trap, Sig_actions const &actions, Sig_set blocked,
                      Exception_signal *sig) {
  if (regs.ip == trampoline_trap)
    return Fault_step::Signal_return;
  Exception_signal const e = Exception_signal_map::classify(regs);
  switch (e.kind) {
    case Exception_signal::Deliver_pending:
      return Fault_step::Deliver_pending;
    case Exception_signal::Unhandled:
      return Fault_step::Unhandled_report;
    case Exception_signal::Signal:
      break;
  }
  *sig = e;
  if (actions.get(e.signo).handler == Handler_ignore || (blocked & sig_bit(e.signo)))
    return Fault_step::Default_action;
  return Fault_step::Queue_and_deliver;
}

}  // namespace Tavo
