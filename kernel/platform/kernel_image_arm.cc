#include "platform/kernel_image.h"
#include "platform/kmem.h"

extern "C" char _kernel_image_end[];

namespace Kernel_image {
Address start() { return Kmem::Image_base; }
Address end() { return reinterpret_cast<Address>(_kernel_image_end); }
Mword read_word(Address a) { return *reinterpret_cast<Mword const volatile *>(a); }
}
