// The interrupt layer's boot memory comes from the kernel's boot allocator.
#include "platform/irq/irq_boot_alloc.h"
#include "platform/kmem/boot_alloc.h"

void *irq_boot_alloc(size_t size) { return Boot_alloc::alloc(size); }

void irq_boot_free(void *p) { Boot_alloc::operator delete(p); }
