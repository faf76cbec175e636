#include <cstring>
#include "fake_kmem.h"

namespace Fake_kmem {

alignas(4096) uint8_t device[Device_size];
std::vector<Map_call> calls;
bool fail;

// All ones: every status bit of the UART reads as set, so polled output never waits.
void reset()
{
  memset(device, 0xff, sizeof(device));
  calls.clear();
  fail = false;
}

} // namespace Fake_kmem

Address Kmem::mmio_map(Unsigned64 phys, size_t size, bool cached, bool exec, unsigned mem_type,
                       bool global)
{
  Fake_kmem::calls.push_back({ phys, size, cached, exec, mem_type, global });
  if (Fake_kmem::fail)
    return 0;
  return reinterpret_cast<Address>(Fake_kmem::device) + Address(phys & (Page_size - 1));
}
