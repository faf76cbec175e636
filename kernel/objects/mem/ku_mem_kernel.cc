// Kernel-user regions on the board: kernel memory, translated through the region
// table.
#include "objects/mem/ku_mem_pages.h"
#include "platform/kmem.h"
#include "platform/kmem/kmem_alloc.h"

namespace Ku_mem_pages {
void *alloc(Mword size) { return Kmem_alloc::allocator()->alloc(size); }
void free(Mword size, void *block) { Kmem_alloc::allocator()->free(size, block); }
Mword virt_to_phys(void const *k)
{
  Unsigned64 p = Kmem::virt_to_phys(reinterpret_cast<Address>(k));
  return p == Kmem::No_phys ? ~Mword(0) : Mword(p);
}
}
