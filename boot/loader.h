#pragma once
// The loader's work from the packed image to the hand-over, on memory reached through
// Phys_mem: physical addresses on the board, a fake RAM in the host tests.
#include <stdint.h>
#include "ram_map.h"
#include "text_buf.h"

namespace Boot {

class Phys_mem
{
public:
  // Memory for [paddr, paddr + size), or null when there is none.
  virtual uint8_t *at(uint32_t paddr, uint32_t size) = 0;

protected:
  ~Phys_mem() = default;
};

enum : uint32_t { Loader_base = 0x84000000 };   // everything loaded ends below it

// Reads the image (loader binary and payload, `size` bytes), loads its ELF images and
// modules into RAM and fills the boot information, the kernel info page and the
// options block. Returns the kernel's entry, or false with a message in err. Nothing
// is written before the whole boot is planned; after that only a kernel whose info
// page or options block is not what its program headers promise stops the load.
bool load_image(uint8_t const *image, uint32_t size, Ram_map const &ram, uint32_t limit,
                Phys_mem &mem, uint32_t &entry, Text_buf &err);

} // namespace Boot
