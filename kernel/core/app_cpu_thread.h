#pragma once
// The kernel thread of a further CPU: the thread a CPU leaves the trampoline stack
// for, which finishes that CPU's start and ends as its idle thread at priority 0.
// Built like the boot CPU's Kernel_thread: one 4 KiB block holds it and its stack.
// A CPU that leaves and comes back takes up its old thread again.
#include "core/thread.h"
#include "platform/kassert.h"

class App_cpu_thread : public Thread
{
public:
  explicit App_cpu_thread(Memory_quota *quota) : Thread(quota, Kind::Kernel) {}

  // The stack the thread starts on, every time its CPU starts: right below its
  // entry frame, as the boot thread's.
  void *init_stack() { return regs(); }

  // The CPU's thread: a new one charged to the root quota (is_new), else the one
  // recorded at the CPU's first start. Running out of memory stops the kernel.
  static App_cpu_thread *create(Cpu_number cpu, bool is_new);

  // On t's stack: makes the CPU present and online, releases the start lock,
  // finishes the CPU's per-CPU start (a new CPU) and idles. Never returns.
  [[noreturn]] static void bootstrap(App_cpu_thread *t, bool resume);

  // App_cpu::continue_on_cpu: the CPU object, the interrupt controller's CPU
  // interface, the timer and the counters of this CPU, then its thread.
  [[noreturn]] static void continue_on_cpu(Cpu_number cpu, bool resume);
};

namespace App_cpu_thread_create {

// The decisions of create, apart from kernel memory and the CPU records so that
// the host tests run them. Env provides:
//   T *recorded(Cpu_number)       the CPU's thread from its first start (or null)
//   bool charge(), void refund()  one thread block of the root quota
//   void *alloc_block()           a block of kernel memory for it (or null)
//   T *construct(void *block)     the thread over the zeroed block
//   void place(T *, Cpu_number)   its CPU fields
template<typename T, typename Env>
T *create(Env &env, Cpu_number cpu, bool is_new)
{
  T *t = nullptr;
  if (!is_new)
    t = env.recorded(cpu);
  else if (env.charge())
    {
      if (void *block = env.alloc_block())
        {
          t = env.construct(block);
          env.place(t, cpu);
        }
      else
        env.refund();   // the quota gets back what the missing block would have used
    }
  kassert(t);
  return t;
}

} // namespace App_cpu_thread_create
