#include <new>
#include "platform/irq/irq_chip_soft.h"
#include "platform/irq/irq_base.h"
#include "platform/init_calls.h"

namespace {
// Only a virtual-table pointer; built in place by the constructor table.
alignas(Irq_chip_soft) unsigned char global_soft_chip[sizeof(Irq_chip_soft)];
}

Irq_chip_soft *Irq_chip_soft::sw_chip()
{
  return reinterpret_cast<Irq_chip_soft *>(global_soft_chip);
}

void Irq_chip_soft::construct_global()
{
  new (global_soft_chip) Irq_chip_soft();
}

void Irq_chip_soft::unbind(Irq_base *irq)
{
  irq->unbind_to_soft();
}

void Irq_chip_soft_embedded::unbind(Irq_base *irq)
{
  if (irq->chip() != this || irq->pin() != 0)
    return;
  Irq_base *expected = irq;
  if (__atomic_compare_exchange_n(&_irq, &expected, nullptr, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_RELAXED))
    irq->unbind_to_soft();
}

bool Irq_chip_soft_embedded::enter(Irq_base *irq)
{
  Irq_base *expected = nullptr;
  return __atomic_compare_exchange_n(&_irq, &expected, irq, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED);
}

KERNEL_INIT(INIT_PRIO_SOFT_IRQ_CHIP) { Irq_chip_soft::construct_global(); }
