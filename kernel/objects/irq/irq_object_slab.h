#pragma once
// Storage of IRQ objects: one element holds an IRQ sender or a semaphore.
#include "objects/irq/irq_object.h"

namespace Irq_slab {

enum : Mword { Elem_size = Irq::Quota_charge };

void *alloc();
void free(void *o);

} // namespace Irq_slab
