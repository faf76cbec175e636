#pragma once
// Memory for the interrupt layer's boot-time objects (the GIC object, pin tables):
// built once, never freed.
#include "platform/types.h"

// Zero-filled, 8-byte aligned; null when none is left.
void *irq_boot_alloc(size_t size);
// Boot-time objects are never returned: warns and keeps the memory.
void irq_boot_free(void *p);
