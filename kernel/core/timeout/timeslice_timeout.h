#pragma once
// The per-CPU timeout that ends the current scheduling context's time slice. The
// ready queue programs it whenever it starts charging a scheduling context.
#include "core/timeout/timeout.h"

class Timeslice_timeout : public Timeout
{
public:
  // Not set, and a wake-up time that reads as "no time left" to the ready queue.
  Timeslice_timeout() : Timeout(~Unsigned64(0)) {}
  ~Timeslice_timeout() override { reset(); }

  // The slice is used up: rotate the charged scheduling context behind its equals
  // and reschedule.
  bool expired() override;

  static Timeslice_timeout &cpu(Cpu_number c) { return _timeouts.cpu(c); }
  static void init_boot_cpu();

private:
  static Per_cpu<Timeslice_timeout> _timeouts;
};
