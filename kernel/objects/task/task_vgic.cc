// The virtual GIC CPU interface a task's vCPU monitor maps for its guest: there
// once the kernel has the virtual GIC.
#include "objects/task/task.h"
#include "platform/gic/gic_h.h"
#include "platform/init_calls.h"

namespace {
Mword gicv_page()
{
  return Gic_h::instance ? Mword(Gic_h::instance->gicv_base()) : Mword(Mem_space::No_phys);
}
}

KERNEL_INIT(INIT_PRIO_VGIC_TASK)
{
  Task::vgic_cpu_page = gicv_page;
}
