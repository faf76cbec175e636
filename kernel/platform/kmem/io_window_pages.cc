// The I/O window's 4 KiB form, through the kernel page table. Kept apart from the
// early form so that the latter needs nothing of the kernel page table.
#include "platform/io_window.h"
#include "platform/kmem/kernel_page_table.h"

struct Io_window::Page_space
{
  Io_window &w;
  Kernel_page_table &pt;
  Mword kmem_attrs;
  uint64_t attrs;
  Mword granule = Page_granule;

  Slot slot(Address va) const
  {
    Kernel_page_table::Lookup l = pt.lookup(va);
    return Slot{ l.valid, l.phys, l.attrs };
  }

  void flush(Address va, Mword n)
  {
    if (w.flush_entry)
      for (Mword i = 0; i < n; ++i)
        w.flush_entry(va + i * Page_granule);
  }

  bool write(Address va, Unsigned64 phys, Mword n)
  {
    for (Mword i = 0; i < n; ++i)
      if (!pt.map(phys + Unsigned64(i) * Page_granule, va + i * Page_granule, Page_granule,
                  kmem_attrs, Kernel_page_table::Levels - 1))
        {
          // A table could not be had: leave nothing half mapped.
          for (Mword j = 0; j < i; ++j)
            pt.unmap_page(va + j * Page_granule);
          flush(va, i);
          return false;
        }
    flush(va, n);
    return true;
  }
};

Address Io_window::map_pages(Kernel_page_table *pt, Unsigned64 phys, size_t size, Mword attrs)
{
  uint64_t wanted = Kernel_page_table::entry_bits(attrs, Kernel_page_table::Levels - 1)
                    & ~Kernel_page_table::Addr_mask & ~uint64_t(Kernel_page_table::Type_mask);
  Page_space s{ *this, *pt, attrs, wanted };
  return place(s, phys, size);
}
