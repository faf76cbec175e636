#include "platform/kernel_options.h"

#ifdef __arm__
// The block itself: only magic and version are set in the image.
[[gnu::section(".koptions"), gnu::used]]
static Kernel_options options_block = {
  {'C', 'K', 'b', 'Q'}, Kernel_options::Layout_version, 0, 0, {}, {}, {}, 0, 0, {},
};
Kernel_options const *Kernel_options::_block = &options_block;
#else
Kernel_options const *Kernel_options::_block = nullptr;
#endif
