#pragma once
// A CPU's kernel thread: the boot thread on the boot CPU, which ends as the CPU's
// idle thread at priority 0. One 4 KiB block holds it and its kernel stack.
#include "core/thread.h"

class Kernel_thread : public Thread
{
public:
  explicit Kernel_thread(Memory_quota *quota) : Thread(quota, Kind::Kernel) {}

  // The stack the boot thread starts on: right below its entry frame.
  void *init_stack() { return regs(); }

  [[noreturn]] void init_boot_cpu();
  [[noreturn]] void bootstrap();

  // Every CPU's idle loop: sleep until an interrupt, take it, sleep again.
  [[noreturn]] static void idle();
};
