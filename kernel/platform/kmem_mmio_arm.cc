#include "platform/io_window.h"
#include "platform/kmem.h"
#include "platform/byte_spin_lock.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/static_object.h"

extern "C" uint64_t _boot_l2_tables[];

namespace {

Static_object<Io_window> io_window;
Byte_spin_lock mmio_lock;

void flush_hyp_tlb_entry(Address va)
{
  asm volatile("dsb ishst\n\tmcr p15, 4, %0, c8, c3, 1\n\tdsb ish\n\tisb"   // TLBIMVAHIS
               : : "r"(va) : "memory");
}

} // namespace

namespace Kmem {

Address mmio_map(Unsigned64 phys, size_t size, bool cached, bool exec, unsigned mem_type,
                 bool global)
{
  Byte_spin_guard guard(mmio_lock);
  if (!io_window.constructed())
    {
      io_window.construct(_boot_l2_tables, Io_window_base, Io_window_end);
      io_window->flush_entry = flush_hyp_tlb_entry;
    }
  // Page tables can only be had once kernel memory exists: until then whole blocks
  // in the boot tables.
  Kernel_page_table *pt = kernel_page_table();
  if (Kmem_alloc::allocator_or_null() && pt)
    return io_window->map_pages(pt, phys, size,
                                Io_window::page_attrs(cached, exec, mem_type, global));
  return io_window->map(phys, size, Io_window::block_attrs(cached, exec, mem_type, global));
}

} // namespace Kmem
