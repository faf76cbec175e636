// The boot-time set-up of the virtual GIC interface.
#include <new>
#include "platform/gic/gic.h"
#include "platform/gic/gic_h.h"
#include "platform/init_calls.h"
#include "platform/irq/irq_boot_alloc.h"
#include "platform/kmem.h"
#include "platform/panic.h"
#include "platform/uart/register_block.h"

namespace {
struct Gic_h_block
{
  explicit Gic_h_block(Address base) : regs(base), gich(regs) {}
  Register_block_native regs;
  Gic_h gich;
};
}

void Gic_h::init()
{
  if (!Gic::gic_chip || Gic::gic_chip->version() > 2)
    return;
  void *block = irq_boot_alloc(sizeof(Gic_h_block));
  if (!block)
    panic("GIC: no memory for the virtual interface");
  Address base = Kmem::mmio_map(Gich_phys, Gich_size, false, false, Kmem::Mem_device, false);
  if (!base)
    panic("GIC: cannot map the registers at %08lx", Address(Gich_phys));
  Gic_h_block *b = new (block) Gic_h_block(base);
  instance = &b->gich;
  instance->disable();
}

KERNEL_INIT(INIT_PRIO_VGIC)
{
  Gic_h::init();
}
