#pragma once
// The kernel's CPUs as the DRQ paths see them: each CPU's pending-request queue,
// its record for local requests to its kernel thread, its count of Request IPIs
// sent and its cross-CPU call queue, the online CPUs, and the Request IPI.
#include "core/drq/drq.h"
#include "core/drq/queue.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

class Drq_env
{
public:
  enum : Mword { Request_ipi = 2 };   // the SGI of Ipi::Request

  static Queue &pending_rq_q(Cpu_number cpu);
  static Local_drq &local_drq(Cpu_number cpu);
  static Mword &ipi_sent(Cpu_number cpu);
  static Queue &cpu_call_q(Cpu_number cpu);
  // No CPU (16) is never online.
  static bool online(Cpu_number cpu);
  static void send_request_ipi(Cpu_number cpu);
};
