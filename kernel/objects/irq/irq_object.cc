#include "objects/irq/irq_object.h"
#include "platform/irq/irq_chip_soft.h"

KOBJECT_DEFINE_TYPE(Irq, KOBJECT_BASE(Irq, Kobject));

void Irq::destroy(Kobject **&reap_tail)
{
  Kobject::destroy(reap_tail);
  Irq_lock_guard g(this);
  // The global soft chip has no pin array to leave: resetting the binding is all.
  if (chip() == Irq_chip_soft::sw_chip())
    unbind_to_soft();
  else
    chip()->unbind(this);
}
