// The one slab of fixed-size elements that IRQ senders and semaphores come from.
#include "objects/irq/irq_object_slab.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"

namespace {

Static_object<Kmem_slab> irq_cache;

} // namespace

void *Irq_slab::alloc() { return irq_cache->alloc(); }

void Irq_slab::free(void *o) { irq_cache->free(o); }

KERNEL_INIT(INIT_PRIO_SLAB_CACHES)
{
  irq_cache.construct(Irq_slab::Elem_size, 4, "fixed size", Slab_blocks::Min_size, Slab_blocks::Max_size);
}
