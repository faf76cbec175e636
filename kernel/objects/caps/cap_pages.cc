#include "objects/caps/cap_pages.h"
#include "platform/kmem/kmem_alloc.h"

namespace Cap_pages {
void *alloc() { return Kmem_alloc::allocator()->alloc(Page_size); }
void free(void *page) { Kmem_alloc::allocator()->free(Page_size, page); }
}
