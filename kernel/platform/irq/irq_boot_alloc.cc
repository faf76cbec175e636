// The interrupt layer's boot memory: a fixed pool big enough for the GIC object and
// the pin table of this board's 160 interrupts, until the kernel's boot allocator
// hands out these blocks instead.
#include "platform/irq/irq_boot_alloc.h"
#include "platform/console/kout.h"
#include "platform/libc/kstring.h"

namespace {
enum : size_t { Pool_size = 2048 };
alignas(8) unsigned char pool[Pool_size];
size_t pool_used;
}

void *irq_boot_alloc(size_t size)
{
  size = (size + 7) & ~size_t(7);
  if (size > Pool_size - pool_used)
    return nullptr;
  void *p = pool + pool_used;
  pool_used += size;
  memset(p, 0, size);
  return p;
}

void irq_boot_free(void *p)
{
  kprintf("\n\033[31mKERNEL\033[m: Warning: Boot_alloc: trying to delete boot-time allocated "
          "object @ %p\n", p);
}
