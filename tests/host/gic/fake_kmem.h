#pragma once
#include <cstring>
#include <vector>
#include "platform/kmem.h"

namespace Fake_gic_kmem {
struct Map_call
{
  Unsigned64 phys;
  size_t size;
  bool cached, exec;
  unsigned mem_type;
  bool global;
  bool operator==(Map_call const &) const = default;
};
extern uint8_t dist[0x10000];
extern uint8_t cpu[0x2000];
extern std::vector<Map_call> calls;
extern bool fail;
void reset();
}
