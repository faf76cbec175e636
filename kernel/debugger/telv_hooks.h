#pragma once
// What other parts of the kernel hang on the debugger: callbacks when it is entered
// and left, objects that print before every prompt, the one instruction a view may
// execute although it faults, and calls on a CPU held in the debugger.
#include "platform/types.h"

struct Telv_hook
{
  void (*fn)();
  Telv_hook *next = nullptr;
};

class Telv_prompt_hook
{
public:
  virtual void print() = 0;
  Telv_prompt_hook *next = nullptr;

protected:
  ~Telv_prompt_hook() = default;
};

namespace Telv {
// Hooks run in the order they were added; a hook is added once.
void add_enter_hook(Telv_hook *h);
void add_leave_hook(Telv_hook *h);
void add_prompt_hook(Telv_prompt_hook *h);
void run_enter_hooks();
void run_leave_hooks();
void run_prompt_hooks();

// The address of an instruction a view executes although it may fault; a fault
// there skips it and clears the address, which the view reads as "failed".
extern Address probe_address;
// True when the trap at pc was the probe (pc is then advanced past it).
bool take_probe(Mword *pc);

// Runs fn(arg, cpu) on the CPU; false when that CPU is not online. This board has
// one CPU, on which the call runs directly (wait is kept for the callers' sake).
typedef void (*Cpu_call)(void *arg, unsigned cpu);
bool run_on_cpu(unsigned cpu, Cpu_call fn, void *arg, bool wait);
extern unsigned (*this_cpu)();
}
