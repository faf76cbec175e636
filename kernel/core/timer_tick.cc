#include "core/timer_tick.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_chip.h"
#include "platform/panic.h"
#include "platform/static_object.h"
#include "platform/timer/timer.h"

namespace {

Mword volatile ticks;

class Tick_irq : public Irq_base
{
public:
  Tick_irq() : Irq_base(handle) {}
  void switch_mode(bool) override {}

private:
  static void handle(Irq_base *irq, Mword)
  {
    Timer::arm_next_tick();
    irq->chip()->ack(irq->pin());
    ticks = ticks + 1;
  }
};

Static_object<Tick_irq> tick_irq;

} // namespace

namespace Timer_tick {

void setup_boot_cpu()
{
  tick_irq.construct();
  if (!Timer::attach_tick_irq(tick_irq.get()))
    panic("Could not attach scheduling IRQ %lu\n", Timer::irq());
}

void enable()
{
  tick_irq->unmask();
  Timer::arm_next_tick();
}

Mword count() { return ticks; }

} // namespace Timer_tick
