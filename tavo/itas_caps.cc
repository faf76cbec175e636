#include "itas_caps.h"
#include <new>
#include "sys/env.h"

namespace Itas {

namespace {

alignas(Bitmap_cap_alloc) unsigned char storage[sizeof(Bitmap_cap_alloc)];
Bitmap_cap_alloc *the_caps;

} // namespace

void Bitmap_cap_alloc::free(qb_cap_sel_t cap, qb_cap_sel_t task, qb_umword_t unmap_flags)
{
  if (!_bits.owns(cap))
    return;
  if (!qb_cap_is_invalid(task))
    Tavo::Util::unmap_cap(task, cap, unmap_flags);
  _bits.free(cap);
}

bool Bitmap_cap_alloc::release(qb_cap_sel_t cap, qb_cap_sel_t task, qb_umword_t unmap_flags)
{
  if (!_bits.owns(cap))
    return false;
  free(cap, task, unmap_flags);
  return true;
}

Bitmap_cap_alloc &caps()
{
  if (!the_caps)
    {
      // The range starts at the environment's first free slot, which moves behind it.
      Tavo::Env *e = Tavo::env();
      qb_umword_t base = 0x100;
      if (e)
        {
          base = e->first_free_cap;
          e->first_free_cap += Runtime_slots;
        }
      the_caps = new (storage) Bitmap_cap_alloc(base);
    }
  return *the_caps;
}

} // namespace Itas

// The runtime's slots serve every part of it that asks the program's allocator.
Tavo::Util::Counting_cap_alloc *Tavo::Util::program_cap_alloc() { return &Itas::caps(); }
