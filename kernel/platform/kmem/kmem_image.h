#pragma once
// The kernel image's place in physical memory, as the start-up stub mapped it.
#include <stdint.h>
#include "platform/types.h"

namespace Kmem {

// Registers the image's 2 MiB blocks at Image_base as the first region, reading
// them from the boot level-2 tables (2048 entries for the 4 GiB), and remembers the
// physical range of [Image_base, image_end).
void register_image_region(uint64_t const *boot_l2, Address image_end);

// The image, physical, inclusive end; end < start before registration.
Unsigned64 image_phys_start();
Unsigned64 image_phys_end();

}
