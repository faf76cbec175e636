#include "fake_slab_blocks.h"
#include <cstdlib>
#include <cstring>
#include "fakes/fakes.h"
#include "platform/slab/slab_blocks.h"

Fake_slab_blocks fake_blocks;

void Fake_slab_blocks::reset()
{
  for (auto const &b : live)
    std::free(reinterpret_cast<void *>(b.first));
  *this = Fake_slab_blocks();
}

namespace Slab_blocks {

void *alloc(Mword size)
{
  fake_blocks.requests.push_back(size);
  if (Fake::cpu.irqs_off)
    ++fake_blocks.calls_with_irqs_off;
  if (fake_blocks.on_alloc)
    {
      auto hook = std::move(fake_blocks.on_alloc);   // once
      fake_blocks.on_alloc = nullptr;
      hook();
    }
  if (fake_blocks.budget <= 0)
    return nullptr;
  --fake_blocks.budget;
  void *b = std::aligned_alloc(size, size);
  std::memset(b, 0xa5, size);   // a slab must not rely on zeroed memory
  fake_blocks.live[reinterpret_cast<Address>(b)] = size;
  return b;
}

void free(Mword size, void *block)
{
  if (Fake::cpu.irqs_off)
    ++fake_blocks.calls_with_irqs_off;
  auto it = fake_blocks.live.find(reinterpret_cast<Address>(block));
  if (it == fake_blocks.live.end() || it->second != size)
    {
      ++fake_blocks.bad_frees;
      return;
    }
  fake_blocks.live.erase(it);
  fake_blocks.freed.push_back(reinterpret_cast<Address>(block));
  std::free(block);
}

} // namespace Slab_blocks
