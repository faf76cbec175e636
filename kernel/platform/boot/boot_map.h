#pragma once
// The start-up stub's page-table arithmetic, kept free of globals so that it runs
// position-independent with the MMU off and can be tested on the host.
#include <stdint.h>
#include "qb/kip.h"

namespace Boot_map {

enum : uint32_t
{
  Block_shift = 21,
  Block_size = 1u << Block_shift,
  Block_attrs = 0x709,                // block, attribute index 2, inner shareable, access flag
  Kernel_virt = 0xf0000000,
  Identity_limit = 0xe0000000,        // the kernel's windows start above; never identity-map them
  Max_descs = Qb::Kip::Num_mem_descs,
};

} // namespace Boot_map

// Called from the assembly stub, hence C names.
extern "C" {
// l2 points at four consecutive level-2 tables (2048 entries covering 4 GiB).
void boot_write_l1(uint64_t *l1, uint64_t const *l2_phys);
// Clears degenerate descriptors and identity-maps Conventional RAM in 2 MiB blocks.
void boot_map_ram(Qb::Kip *kip, uint64_t *l2);
// Maps [kip_phys rounded down, image_end rounded up) at 0xf0000000.
void boot_map_kernel(uint64_t *l2, uint32_t kip_phys, uint32_t image_end_phys);
}
