// Kmem::mmio_map for the GIC tests: the distributor and the CPU interface map to two
// host buffers of their sizes; every call is recorded.
#include <vector>
#include "fake_kmem.h"

namespace Fake_gic_kmem {
alignas(4096) uint8_t dist[0x10000];
alignas(4096) uint8_t cpu[0x2000];
std::vector<Map_call> calls;
bool fail;

void reset()
{
  memset(dist, 0, sizeof(dist));
  memset(cpu, 0, sizeof(cpu));
  calls.clear();
  fail = false;
}
}

Address Kmem::mmio_map(Unsigned64 phys, size_t size, bool cached, bool exec, unsigned mem_type,
                       bool global)
{
  using namespace Fake_gic_kmem;
  calls.push_back({ phys, size, cached, exec, mem_type, global });
  if (fail)
    return 0;
  if (phys == 0x00a01000)
    return reinterpret_cast<Address>(dist);
  if (phys == 0x00a02000)
    return reinterpret_cast<Address>(cpu);
  return 0;
}
