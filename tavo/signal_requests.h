// The signal requests of the task's threads (actions, alternate stacks, masks, pending
// sets, the interval timer): checking and answering them, apart from the transport.
// Creating and removing thread handlers and kicking threads is left to the host.
#pragma once

#include <cstdint>

#include "interval_timer_state.h"
#include "sig_actions.h"
#include "signal_queue.h"

namespace Tavo {

// What the request logic keeps of one application thread.
struct Itas_thread {
  Sig_set blocked = 0;
  Alt_stack alt;
  Signal_queue queue;
};

// A thread item as received: item word 0 and the selector the receiver sees.
struct Thread_item {
  uint32_t word0;
  uint32_t sel;
};

struct Signal_host {
  virtual ~Signal_host() = default;
  // The thread of a local selector, or null.
  virtual Itas_thread *find_thread(uint32_t sel) = 0;
  // Creates the handler of a new thread with the creator's mask; 0 or the error.
  virtual int add_thread(Itas_thread &creator, Thread_item const &new_thread, uint32_t utcb) = 0;
  virtual int remove_thread(Itas_thread &t) = 0;
  // Makes the thread enter its handler to take its deliverable signals.
  virtual void kick(Itas_thread &t) = 0;
  virtual uint64_t now_us() = 0;
  // The timer was armed again or disarmed: its place in the timeout queue changes.
  virtual void timer_changed(Itimer_state const &timer) = 0;
};

struct Signal_reply {
  int label = 0;
  unsigned words = 0;
  uint32_t mr[5] = {};
};

class Signal_requests {
public:
  enum : int { Label = 0x400a };
  enum : unsigned { Max_msg_words = 63 };
  enum Op : uint32_t {
    Setup_child_thread, Remove_thread, Sigaction, Sigaltstack, Sigprocmask, Sigpending, Setitimer, Getitimer
  };

  explicit Signal_requests(Signal_host &host) : _host(host) {}

  // mr: the words; items: the received thread items. The meta protocol is answered by
  // the server loop before this is reached.
  Signal_reply dispatch(int label, uint32_t const *mr, unsigned words, Thread_item const *items, unsigned num_items);

  Sig_actions &actions() { return _actions; }
  Signal_queue &task_queue() { return _task; }
  Itimer_state &timer() { return _timer; }
  bool deliverable(Itas_thread const &t) const;

private:
  Itas_thread *thread_of(Thread_item const &item, int *err);
  Signal_reply sigaction(uint32_t const *mr);
  Signal_reply sigaltstack(uint32_t const *mr, Itas_thread &t);
  Signal_reply sigprocmask(uint32_t const *mr, Itas_thread &t);
  Signal_reply sigpending(Itas_thread &t);
  Signal_reply itimer(uint32_t const *mr, bool set);

  Signal_host &_host;
  Sig_actions _actions;
  Signal_queue _task;
  Itimer_state _timer;
};

}  // namespace Tavo
