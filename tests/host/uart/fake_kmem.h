#pragma once
// Kmem::mmio_map for tests: maps every device into one host buffer (keeping the
// offset within the page) and records how it was asked.
#include <vector>
#include "platform/kmem.h"

namespace Fake_kmem {

struct Map_call
{
  Unsigned64 phys;
  size_t size;
  bool cached, exec;
  unsigned mem_type;
  bool global;
};

enum : size_t { Device_size = 0x3000 };
extern uint8_t device[Device_size];   // page-aligned
extern std::vector<Map_call> calls;
extern bool fail;

void reset();

} // namespace Fake_kmem
