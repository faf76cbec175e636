#pragma once
// What the loader leaves for the system: the boot-information area, the kernel info
// page's loader fields and the options block.
#include <stdint.h>
#include "boot_plan.h"
#include "platform/kernel_options.h"
#include "qb/kip.h"

namespace Boot {

enum : uint64_t { Boot_info_magic = 0x6b657374616c4249 };   // "IBlatsek": read by nobody

// Writes the whole area [plan.info_start, plan.info_end) at `area`: the Boot_info
// record, the Boot_module array in boot order, the command lines, zeros behind.
void write_boot_info(uint8_t *area, Plan const &plan, Module_in const *mods);

// Puts the plan's descriptors into the first free slots (keeping those the image has),
// the entries of the root pager and the root task, the boot-information address and
// the platform name (at most 15 characters). False when the page is no kernel info
// page, its descriptor array is not inside it, or the free slots are too few.
bool fill_kip(Qb::Kip &kip, Plan const &plan, char const (&platform)[16], Text_buf &err);

// Copies the configured fields of src into the kernel's block, never its magic and
// version. False when the block is not one of the layout this loader knows.
bool fill_options(Kernel_options &block, Kernel_options const &src, uint32_t fields,
                  Text_buf &err);

} // namespace Boot
