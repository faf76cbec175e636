#pragma once
// The boot-information record the boot loader leaves for the root task, at the
// address in the kernel info page's user_ptr. All fields are 64-bit little-endian;
// the system uses their low 32 bits.
#include <stdint.h>

#ifdef __cplusplus
namespace Qb {

struct Boot_module
{
  // Module types (flags bits 0-2). 1-3 are not boot files.
  enum Type : uint64_t { Kernel = 1, Root_pager = 2, Root_task = 3, File = 4 };
  uint64_t flags;
  uint64_t start;
  uint64_t end;        // exclusive
  uint64_t cmdline;    // NUL-terminated: path, then options

  uint64_t type() const { return flags & 7; }
};
static_assert(sizeof(Boot_module) == 32);

struct Boot_info
{
  uint64_t magic;          // written by the boot loader, read by nobody
  uint64_t cmdline;        // default command line, 0 = none
  uint64_t mods;           // Boot_module array
  uint64_t mods_count;
};
static_assert(__builtin_offsetof(Boot_info, cmdline) == 8);
static_assert(__builtin_offsetof(Boot_info, mods) == 16);
static_assert(__builtin_offsetof(Boot_info, mods_count) == 24);

} // namespace Qb
#endif
