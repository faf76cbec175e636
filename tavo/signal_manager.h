#pragma once
// The task's signal service (the environment's `itas` capability): the application's
// threads are registered with it, and their signal requests (actions, masks, alternate
// stacks, pending sets, the interval timer) are answered by the request logic. Signals
// are recorded, not yet delivered: no thread is kicked into a handler.
#include "signal_requests.h"

namespace Itas {

class Signal_threads : public Tavo::Signal_host
{
public:
  enum : unsigned { Max_threads = 64 };

  // Registers thread sel with an empty mask; false when the table is full.
  bool add(uint32_t sel);

  Tavo::Itas_thread *find_thread(uint32_t sel) override;
  int add_thread(Tavo::Itas_thread &creator, Tavo::Thread_item const &t, uint32_t utcb) override;
  int remove_thread(Tavo::Itas_thread &t) override;
  void kick(Tavo::Itas_thread &) override {}
  uint64_t now_us() override;
  void timer_changed(Tavo::Itimer_state const &) override {}

private:
  struct Slot
  {
    bool used = false;
    uint32_t sel = 0;
    Tavo::Itas_thread thread;
  };
  Slot *slot_of(uint32_t sel);
  Slot _slots[Max_threads];
};

// Makes the application's environment name the service and registers each application
// thread the runtime starts with it (on top of the fault reports' start services).
void install_signal_manager();

} // namespace Itas
