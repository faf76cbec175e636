#pragma once
// Where everything goes: the ELF images at their physical addresses, the other boot
// modules page by page above the highest of them, then one area with the boot
// information, and the memory descriptors that tell the system who owns what.
// Pure arithmetic on addresses, so that every rule can be checked on the host.
#include <stdint.h>
#include "elf_image.h"
#include "qb/kip.h"
#include "ram_map.h"
#include "text_buf.h"

namespace Boot {

enum : uint32_t { Page = 0x1000, Rights_all = 7 };

inline uint64_t page_down(uint64_t a) { return a & ~uint64_t(Page - 1); }
inline uint64_t page_up(uint64_t a) { return (a + Page - 1) & ~uint64_t(Page - 1); }

struct Module_in
{
  uint32_t type;              // Qb::Boot_module::Type
  uint32_t size;              // bytes of the file
  char const *cmdline;        // its path is the first word
  uint32_t cmdline_size;      // without the NUL
  Elf_image const *elf;       // parsed file of the kernel, the root pager, the root task
};

struct Placement
{
  uint32_t start;
  uint32_t end;               // exclusive
  uint32_t cmdline;           // address of the copied command line
};

struct Plan
{
  enum { Max_modules = 64, Max_descs = Ram_map::Max_ranges + Max_modules + 4 };

  unsigned num_modules = 0;
  unsigned order[Max_modules] = {};     // Boot_module array position -> module index
  Placement mods[Max_modules] = {};     // by module index
  uint32_t info_start = 0;              // boot-information area, whole pages
  uint32_t info_end = 0;
  uint32_t module_array = 0;            // the Boot_module array inside the area
  Qb::Mem_desc descs[Max_descs] = {};
  unsigned num_descs = 0;
  uint32_t kernel_entry = 0;
  uint32_t kalvo_ip = 0;                // 0 = none
  uint32_t root_ip = 0;
  uint32_t kip = 0;                     // physical address of the kernel info page
  uint32_t options = 0;                 // and of the options block
};

// Plans the boot of mods[0..num) into ram, everything ending at or below limit (where
// the loader itself lies). False with a message in err when the set cannot be booted:
// no or two kernels, two root pagers or root tasks, a segment outside RAM or above the
// limit, overlapping segments, images sharing a page, a kernel without kernel info page
// or options block, or modules and boot information that would pass the limit.
bool plan_boot(Ram_map const &ram, Module_in const *mods, unsigned num, uint32_t limit,
               Plan &plan, Text_buf &err);

// The name messages use for a module: its role, or the path of a boot file.
void put_module_name(Text_buf &t, Module_in const &m);

} // namespace Boot
