#pragma once
// Inter-processor interrupts: the GIC's software-generated interrupts 1-4. Each
// number is both the SGI sent to the target CPU and the global interrupt number its
// object is attached under, so an SGI raised on any CPU reaches the same object.
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

class Ipi
{
public:
  enum Type : Mword
  {
    Global_request = 1,   // run the queued cross-CPU calls
    Request = 2,          // drain the pending-request queue (state, DRQs, migration)
    Debug = 3,            // stop in the kernel debugger
    Timer = 4,            // the scheduling half of a timer tick
  };

  // Raises ipi at cpu through the IPI chip and counts it as sent by this CPU.
  static void send(Cpu_number cpu, Type ipi);
};

// The IPIs one CPU sent and received. Zeroed is the initial state, so no per-CPU
// constructor is needed. Both counters wrap.
struct Ipi_stat
{
  // Changed atomically: thread and interrupt paths of the same CPU both send.
  Mword sent;
  // Changed only by the IPI handlers, which run with interrupts masked.
  Mword rcvd;

  static Ipi_stat &cpu(Cpu_number cpu);

  // The debugger's line for cpu, "CPU%02u sent/rcvd: %lu/%lu", into buf (at most
  // size bytes, NUL-terminated); returns the length the whole text has.
  static int print(Cpu_number cpu, char *buf, size_t size);
};
