#pragma once
// Where the kernel image lies in the kernel's virtual address space.
#include "platform/types.h"

namespace Kernel_image {
Address start();            // 0xf0000000
Address end();              // end of the image
Mword read_word(Address a); // a word of the image
}
