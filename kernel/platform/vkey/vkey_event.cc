#include "platform/vkey/vkey_event.h"
#include "platform/irq/irq_base.h"

void Vkey_event::raise(Irq_base *irq) { irq->hit(); }
