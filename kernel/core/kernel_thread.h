#pragma once
// The boot CPU's first kernel thread: one 4 KiB block with the thread control block at
// its start and its kernel stack at its end. It ends as the CPU's idle thread.
#include "platform/types.h"

class Kernel_thread
{
public:
  enum : Mword { Block_size = 4096 };

  void *init_stack() { return reinterpret_cast<char *>(this) + Block_size; }

  [[noreturn]] void init_boot_cpu();
  [[noreturn]] void bootstrap();

private:
  [[noreturn]] void idle();
};
