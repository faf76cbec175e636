#pragma once
// Builds and registers the browser's handlers of the kernel's small kinds.
class Telv_kobject_registry;

namespace Telv_kobject_kernel_handlers {

// The factory and IPC-gate handlers.
void init(Telv_kobject_registry &r);
// The interrupt module "R", the interrupt-object handler and the "[IRQs]" mode.
void init_irq_module(Telv_kobject_registry &r);

} // namespace Telv_kobject_kernel_handlers
