#include "signal_delivery.h"

namespace Tavo {

Sig_entry *Signal_delivery::next_entry(Itas_thread &t) {
  if (Sig_entry *e = t.queue.take(t.blocked, true))
    return e;
  return _task.take(t.blocked, false);
}

bool Signal_delivery::writable(uint32_t low, uint32_t high, uint32_t *failed) {
  for (uint32_t page = high & ~0xfffu;; page -= 0x1000) {
    if (!_mem.writable(page)) {
      *failed = page;
      return false;
    }
    if (page <= (low & ~0xfffu))
      return true;
  }
}

bool Signal_delivery::deliver(Itas_thread &t, void *utcb, Exc_regs *regs, Ended *ended) {
  // A run that ends is reported with the registers the thread stopped with, not those
  // of a handler entry set up before.
  Exc_regs const stopped = *regs;
  while (Sig_entry *e = next_entry(t)) {
    Sig_entry const entry = *e;
    delete e;
    unsigned const signo = entry.info.signo();
    Sig_action const action = _actions.get(signo);
    if (action.handler == Handler_ignore)
      continue;
    if (action.handler == Handler_default) {
      if (default_action(signo) == Default_action::Ignore)
        continue;
      *ended = {{Exception_signal::Signal, signo, int(entry.info.words[2]), entry.fault_addr}, false};
      *regs = stopped;
      return false;
    }
    if (!set_up_frame(t, utcb, regs, entry, action, ended)) {
      *regs = stopped;
      return false;
    }
  }
  return true;
}

bool Signal_delivery::set_up_frame(Itas_thread &t, void *utcb, Exc_regs *regs, Sig_entry const &entry,
                                   Sig_action const &action, Ended *ended) {
  uint32_t const sp = Signal_frame::stack_for(regs->sp, action, t.alt);
  uint32_t const frame = Signal_frame::address_below(sp);
  // Where a frame that wraps below address 0 would go.
  uint32_t failed = ((sp - Signal_frame::Size) & ~7u) & ~0xfffu;
  if (!frame || !writable(frame, sp - 1, &failed)) {
    *ended = {{Exception_signal::Signal, 11, 1, failed}, true};
    return false;
  }
  Signal_frame::write(_mem.at(frame), *regs, entry, t.blocked, utcb);
  unsigned const signo = entry.info.signo();
  int const libc = _libc_signo(int(signo));
  Signal_frame::enter_handler(regs, frame, libc ? libc : int(signo), action.handler, _trampoline);
  after_delivery(_actions, signo, &t.blocked);
  return true;
}

bool Signal_delivery::signal_return(Itas_thread &t, void *utcb, Exc_regs *regs) {
  uint32_t const frame = regs->sp;
  uint32_t failed;
  if (frame > 0xffffffffu - Signal_frame::Size || !writable(frame, frame + Signal_frame::Size - 1, &failed))
    return false;
  Signal_frame::restore(_mem.at(frame), regs, utcb, &t.blocked);
  return true;
}

}  // namespace Tavo
