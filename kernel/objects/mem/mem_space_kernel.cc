// The kernel's side of task address spaces: page tables from kernel memory and the
// level-1 cache, translations through the region table, the per-CPU current space
// and VMID records. Host tests link their own fakes of all of this.
#include "objects/mem/mem_space.h"
#include "objects/mem/ptab_mem.h"
#include "platform/cpu/cpu.h"
#include "platform/init_calls.h"
#include "platform/kmem.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"

namespace {

Static_object<Kmem_slab> dir_cache;

DEFINE_PER_CPU Per_cpu<Vmid_percpu> vmid_records;

} // namespace

namespace Ptab_mem {

void assert_kmem()
{
  Kmem_alloc *_alloc = Kmem_alloc::allocator_or_null();
  kassert(_alloc);
}

void *alloc_table() { return Kmem_alloc::allocator()->alloc(Table_size); }
void free_table(void *t) { Kmem_alloc::allocator()->free(Table_size, t); }

void *alloc_dir() { return dir_cache->alloc(); }
void free_dir(void *d) { dir_cache->free(d); }
Mword dir_charge() { return dir_cache->elem_size(); }

Address phys_to_virt(Mword phys) { return Kmem::phys_to_virt(phys); }

Mword virt_to_phys(void const *virt)
{
  Unsigned64 p = Kmem::virt_to_phys(reinterpret_cast<Address>(virt));
  return p == Kmem::No_phys ? Mword(~Mword(0)) : Mword(p);
}

} // namespace Ptab_mem

namespace Mem_space_cpu {
Vmid_percpu &vmid_record(unsigned cpu) { return vmid_records.cpu(Cpu_number(cpu)); }
Mword online_mask() { return Cpu::online_mask(); }
}

// Every CPU starts without an active or reserved VMID (all ones, not zero).
KERNEL_INIT(INIT_PRIO_EARLY_MEM_SPACE)
{
  vmid_records.construct_all();
}

KERNEL_INIT(INIT_PRIO_SLAB_CACHES)
{
  dir_cache.construct(Ptab_mem::Dir_size, Ptab_mem::Dir_size, "fixed size", 0x400, 0x100000);
}
