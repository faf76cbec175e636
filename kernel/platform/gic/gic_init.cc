#include <new>
#include "platform/gic/gic.h"
#include "platform/irq/irq_boot_alloc.h"
#include "platform/kmem.h"
#include "platform/panic.h"
#include "platform/uart/register_block.h"

namespace {

// The manager, its GIC and the two register windows in one boot-time block.
struct Gic_block
{
  Gic_block(Address dist_base, Address cpu_base)
  : mgr(dist, cpu), dist(dist_base), cpu(cpu_base)
  {}

  Gic_mgr mgr;
  Register_block_native dist;
  Register_block_native cpu;
};

Address map_device(Address phys, size_t size)
{
  Address a = Kmem::mmio_map(phys, size, false, false, Kmem::Mem_device, false);
  if (!a)
    panic("GIC: cannot map the registers at %08lx", phys);
  return a;
}

} // namespace

void Gic::init()
{
  void *block = irq_boot_alloc(sizeof(Gic_block));
  if (!block)
    panic("GIC: no memory for the interrupt manager");
  Address cpu = map_device(Cpu_phys, Cpu_size);
  Address dist = map_device(Dist_phys, Dist_size);
  Gic_block *b = new (block) Gic_block(dist, cpu);
  b->mgr.set_up();
}
