// Unwinding a crashed thread in another task and printing one line per frame: the
// unwinder reads the task's memory through its remote-access object and finds the
// file behind each address through the task's region map.
#pragma once

#include <cstddef>
#include <cstdint>
#include "elf_image_cache.h"
#include "qb/exc_regs.h"
#include "qb/types.h"
#include "remote_accessors.h"

namespace Bt {

// One 4-byte read of the crashed task's memory. A write is refused (-1).
int remote_read_mem(uint32_t addr, uint32_t *value, bool write, qb_cap_sel_t remote_access);

// The region of the task's map that holds addr: find, then get_info at its start.
int find_region(qb_cap_sel_t region_map, uint32_t addr, Region_hit *hit, char *path, size_t len);

// Prints the frames of the thread whose registers regs holds; every failure shortens
// or thins the output, none stops the service.
void print_backtrace(qb_exc_regs_t const &regs, qb_cap_sel_t region_map, qb_cap_sel_t remote_access,
                     Elf_image_cache &images);

}  // namespace Bt
