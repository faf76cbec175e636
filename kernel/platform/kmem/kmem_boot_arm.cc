// The board's side of kernel memory: the boot page tables the start-up stub built,
// TLB and cache maintenance, and the inputs of the allocator's construction.
#include "platform/cache.h"
#include "platform/init_calls.h"
#include "platform/kernel_image.h"
#include "platform/kernel_options.h"
#include "platform/kip/kip.h"
#include "platform/kmem.h"
#include "platform/kmem/kernel_page_table.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/kmem/kmem_image.h"
#include "platform/static_object.h"

extern "C" uint64_t _boot_l2_tables[];
extern "C" uint64_t _boot_l1_table[];

namespace {

Static_object<Kernel_page_table> kernel_ptab;

void flush_hyp_tlb_entry(Address va)
{
  asm volatile("dsb ishst\n\tmcr p15, 4, %0, c8, c3, 1\n\tdsb ish\n\tisb"   // TLBIMVAHIS
               : : "r"(va) : "memory");
}

void clean_dcache(Address start, Address end) { Cache::clean_inv_range(start, end); }

} // namespace

Kmem_alloc *Kmem_alloc::create()
{
  Setup s{ Kip::kip(), Kernel_options::get().kmemsize, Kmem::image_phys_start(),
           Kmem::image_phys_end(), Kmem::Heap_base, Kmem::Heap_end, Kmem::kernel_page_table() };
  return construct(s);
}

// Before anything else needs a physical/virtual translation: the image's region,
// and the kernel page table over the boot tables (reached through that region).
KERNEL_INIT(INIT_PRIO_KMEM_IMAGE_REGION)
{
  Kmem::register_image_region(_boot_l2_tables, Kernel_image::end());
  Kernel_page_table::Hooks hooks{ Kmem::phys_to_virt, Kmem::virt_to_phys, flush_hyp_tlb_entry,
                                  clean_dcache, Kmem::alloc_table_block };
  Kmem::set_kernel_page_table(kernel_ptab.construct(_boot_l1_table, hooks));
}
