#pragma once
// The task's signal service (the environment's `itas` capability): the application's
// threads are registered with it, their signal requests (actions, masks, alternate
// stacks, pending sets, the interval timer) are answered by the request logic, and each
// registered thread's pager and exception handler delivers its signals: a fault with a
// handler installed, pending signals on a kick, and the return through the trampoline.
#include "signal_requests.h"

namespace Itas {

class Signal_threads : public Tavo::Signal_host
{
public:
  enum : unsigned { Max_threads = 64 };

  // Registers thread sel (its UTCB at utcb) with an empty mask; false when the table
  // is full.
  bool add(uint32_t sel, uint32_t utcb = 0);
  // The slot of a thread: its index, the thread in it and its UTCB.
  int index_of(Tavo::Itas_thread const &t) const;
  Tavo::Itas_thread *at(unsigned i) { return i < Max_threads && _slots[i].used ? &_slots[i].thread : nullptr; }
  uint32_t utcb_at(unsigned i) const { return _slots[i].utcb; }
  // The first thread, by selector, that does not block sig; null when every one does.
  Tavo::Itas_thread *first_taking(unsigned sig);

  Tavo::Itas_thread *find_thread(uint32_t sel) override;
  int add_thread(Tavo::Itas_thread &creator, Tavo::Thread_item const &t, uint32_t utcb) override;
  int remove_thread(Tavo::Itas_thread &t) override;
  void kick(Tavo::Itas_thread &t) override;
  uint64_t now_us() override;
  void timer_changed(Tavo::Itimer_state const &timer) override;

private:
  struct Slot
  {
    bool used = false;
    uint32_t sel = 0;
    uint32_t utcb = 0;
    Tavo::Itas_thread thread;
  };
  Slot *slot_of(uint32_t sel);
  Slot _slots[Max_threads];
};

// Makes the application's environment name the service and registers each application
// thread the runtime starts with it (on top of the fault reports' start services).
void install_signal_manager();

} // namespace Itas
