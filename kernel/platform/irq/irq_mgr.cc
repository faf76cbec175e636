#include "platform/irq/irq_mgr.h"
#include "platform/irq/irq_boot_alloc.h"
#include "platform/irq/irq_chip_gen.h"

Irq_mgr *Irq_mgr::mgr;

void Irq_mgr::operator delete(void *p)
{
  irq_boot_free(p);
}

bool Irq_mgr::gsi_attach(Irq_base *irq, Mword gsi, bool init)
{
  Chip_pin cp = chip(gsi);
  if (!cp.chip)
    return false;
  return cp.chip->alloc(irq, cp.pin, init);
}
