// Running a thread's deliverable signals: each caught one gets a frame on the thread's
// (or its alternate) stack and the registers that enter its handler through the
// trampoline; the trampoline's trap brings the frame's state back.
#pragma once

#include <cstdint>

#include "exception_signal_map.h"
#include "signal_frame.h"
#include "signal_requests.h"

namespace Tavo {

// The application's memory as the runtime reaches it.
struct Delivery_memory {
  virtual ~Delivery_memory() = default;
  // Makes the page present and writable in the task; false when it cannot be.
  virtual bool writable(uint32_t page) = 0;
  // Where the runtime reads and writes the task's address addr.
  virtual unsigned char *at(uint32_t addr) = 0;
};

class Signal_delivery {
public:
  // trampoline: the handlers' entry; libc_signo: the number a handler gets in r0.
  Signal_delivery(Sig_actions &actions, Signal_queue &task, Delivery_memory &mem, uint32_t trampoline,
                  int (*libc_signo)(int))
    : _actions(actions), _task(task), _mem(mem), _trampoline(trampoline), _libc_signo(libc_signo) {}

  struct Ended {
    Exception_signal sig;  // whose default action ends the thread's run
    bool overflow;         // no room for a frame (that signal is 11, code 1)
  };

  // Sets up a frame for every deliverable signal, the last one set up running first.
  // true: answer with regs; false: *ended says what ends the run (no answer), and
  // regs are those the thread stopped with.
  bool deliver(Itas_thread &t, void *utcb, Exc_regs *regs, Ended *ended);
  // Restores the state of the frame at sp; false when it cannot be read.
  bool signal_return(Itas_thread &t, void *utcb, Exc_regs *regs);

private:
  Sig_entry *next_entry(Itas_thread &t);
  bool writable(uint32_t low, uint32_t high, uint32_t *failed);
  bool set_up_frame(Itas_thread &t, void *utcb, Exc_regs *regs, Sig_entry const &entry,
                    Sig_action const &action, Ended *ended);

  Sig_actions &_actions;
  Signal_queue &_task;
  Delivery_memory &_mem;
  uint32_t _trampoline;
  int (*_libc_signo)(int);
};

}  // namespace Tavo
