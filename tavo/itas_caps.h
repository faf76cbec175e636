#pragma once
// The runtime's capability slots: 1024 from the environment's first free index,
// in a bitmap (the application thread, which runs the loader, takes slots from it
// too, so bits change atomically). Installed as the program's allocator; the
// application's own allocator starts behind the range.
#include "cxx/bitmap_cap_alloc.h"
#include "sys/counting_cap_alloc.h"

namespace Itas {

enum : unsigned { Runtime_slots = 1024 };
using Slot_bitmap = Tavo::Util::Cap_alloc<Runtime_slots>;

// The bitmap behind the program allocator's interface: no reference counts, a
// release frees.
class Bitmap_cap_alloc : public Tavo::Util::Counting_cap_alloc
{
public:
  explicit Bitmap_cap_alloc(qb_umword_t base)
    : Counting_cap_alloc(nullptr, long(base), Runtime_slots, nullptr), _bits(base) {}

  qb_cap_sel_t alloc() override { return _bits.alloc(); }
  void take(qb_cap_sel_t) override {}
  void free(qb_cap_sel_t cap, qb_cap_sel_t task = QB_INVALID_CAP,
            qb_umword_t unmap_flags = QB_UNMAP_SELF) override;
  bool release(qb_cap_sel_t cap, qb_cap_sel_t task = QB_INVALID_CAP,
               qb_umword_t unmap_flags = QB_UNMAP_SELF) override;

  Slot_bitmap &bits() { return _bits; }

private:
  Slot_bitmap _bits;
};

// The runtime's allocator (built before every other static object).
Bitmap_cap_alloc &caps();

} // namespace Itas
