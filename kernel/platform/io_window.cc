#include "platform/io_window.h"
#include "platform/kmem.h"

namespace {
enum : uint64_t
{
  Valid_block = 0x1, Attr_uncached = 0x04, Attr_cached = 0x08, Ap_bit6 = 0x40,
  Read_only = 0x80, Inner_shareable = 0x300, Access_flag = 0x400, Not_global = 0x800,
  Execute_never = uint64_t(0x400000) << 32,
  Addr_mask = 0x000000ffffe00000ull,
};
}

uint64_t Io_window::block_attrs(bool cached, bool exec, unsigned mem_type, bool global)
{
  uint64_t a = Valid_block | Ap_bit6 | Access_flag;
  if (mem_type == 0x40)
    a |= Attr_uncached | Inner_shareable;
  else if (mem_type == 0x20 || cached)
    a |= Attr_cached | Inner_shareable;
  if (!exec)
    a |= Execute_never;
  // Early blocks are always not-global; the flag only matters for later 4 KiB pages.
  (void)global;
  a |= Not_global;
  return a;
}

Mword Io_window::page_attrs(bool cached, bool exec, unsigned mem_type, bool global)
{
  unsigned type = mem_type == Kmem::Mem_uncached ? unsigned(Kmem::Mem_uncached)
                  : mem_type == Kmem::Mem_cached || cached ? unsigned(Kmem::Mem_cached)
                  : unsigned(Kmem::Mem_device);
  Mword rights = Kmem::Right_r | Kmem::Right_w | (exec ? Mword(Kmem::Right_x) : 0u);
  return Kmem::page_attrs(rights, type, global);
}

// The boot level-2 tables, one flat array of 2 MiB entries.
struct Io_window::Block_space
{
  Io_window &w;
  uint64_t attrs;
  Mword granule = Granule;

  Slot slot(Address va) const
  {
    uint64_t e = w._l2[va >> Superpage_shift];
    return Slot{ bool(e & Valid_block), e & Addr_mask, e & ~Addr_mask };
  }

  bool write(Address va, Unsigned64 phys, Mword n)
  {
    for (Mword i = 0; i < n; ++i)
      {
        w._l2[(va >> Superpage_shift) + i] = (phys + Unsigned64(i) * Granule) | attrs;
        if (w.flush_entry)
          w.flush_entry(va + i * Granule);
      }
    return true;
  }
};

Address Io_window::map(Unsigned64 phys, size_t size, uint64_t attrs)
{
  Block_space s{ *this, attrs };
  return place(s, phys, size);
}
