#pragma once
// Whether the RAM holds the loader where it moves itself and the image before it runs
// anything else: [Loader_base, the end of its stack above the image).
#include <stdint.h>
#include "ram_map.h"
#include "text_buf.h"

namespace Boot {

uint64_t loader_top(uint32_t image_size);

// False with a message naming the RAM the image needs when the RAM lacks it.
bool check_room(Ram_map const &ram, uint32_t image_size, Text_buf &err);

} // namespace Boot
