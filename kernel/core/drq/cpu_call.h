#pragma once
// A call that one CPU asks another to make: queued on the target CPU's call queue
// and run by that CPU's global-request IPI. The issuer waits until `pending` reads
// 0, unless the call is asynchronous.
#include "core/drq/queue.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

struct Cpu_call : Queue_item
{
  void *arg = nullptr;
  // Runs on the target CPU; true asks it to reschedule.
  bool (*func)(void *arg, Cpu_number cpu) = nullptr;
  uint8_t async = 0;
  uint8_t pending = 0;

  // Issuing side: queues this call on q (a CPU's call queue). True when q was
  // empty, i.e. the issuer must send that CPU the global-request IPI.
  bool post(Queue &q);
  // Until the target CPU has run the call.
  void wait() const;
  bool done() const { return !__atomic_load_n(&pending, __ATOMIC_ACQUIRE); }

  // Runs every call queued on q, in order, on cpu. True asks for a reschedule.
  static bool handle_calls(Queue &q, Cpu_number cpu);
  // The global-request IPI's work on the current CPU.
  static bool handle_calls();
};
