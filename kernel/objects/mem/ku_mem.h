#pragma once
// A region of kernel-user memory: kernel memory mapped into a task, so that the task
// and the kernel see the same bytes (UTCBs, vCPU state areas).
#include "platform/types.h"

struct Ku_mem
{
  Ku_mem *next;
  Address u_addr;     // page aligned
  Address k_addr;
  Mword size;         // a power of two, 4 KiB to 128 KiB

  bool covers(Address user, size_t len) const
  { return user >= u_addr && len <= size && user - u_addr <= size - len; }
};
static_assert(sizeof(Ku_mem) == 16);
