#include <cstdlib>
#include <memory>
#include "fake_boot_alloc.h"
#include "platform/irq/irq_boot_alloc.h"

namespace {
std::vector<std::unique_ptr<void, decltype(&free)>> blocks;
}

namespace Fake_boot_alloc {
unsigned fail_after = ~0u;
std::vector<void *> freed;
void reset()
{
  blocks.clear();
  freed.clear();
  fail_after = ~0u;
}
}

void *irq_boot_alloc(size_t size)
{
  if (Fake_boot_alloc::fail_after == 0)
    return nullptr;
  if (Fake_boot_alloc::fail_after != ~0u)
    --Fake_boot_alloc::fail_after;
  void *p = calloc(1, size ? size : 1);
  blocks.emplace_back(p, &free);
  return p;
}

void irq_boot_free(void *p)
{
  Fake_boot_alloc::freed.push_back(p);
}
