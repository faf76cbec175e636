#include "core/timer_tick.h"
#include "core/timeout/tick_timer.h"
#include "core/timeout/tick_work.h"
#include "platform/irq/irq_chip.h"
#include "platform/irq/irq_chip_soft.h"
#include "platform/panic.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/static_object.h"
#include "platform/timer/timer.h"
#include "platform/uart/kernel_uart.h"
#include "platform/vkey/vkey.h"

namespace {

Mword volatile ticks;
Static_object<Timer_tick> tick_irq;

bool serial_escape_typed()
{
  return Kernel_uart::instance()->char_avail() > 0 && !Vkey::check();
}

} // namespace

Timer_tick::Timer_tick(Type type)
: Irq_base(type == Esc_boot_cpu    ? handler<Esc_boot_cpu>
           : type == Esc_every_cpu ? handler<Esc_every_cpu>
                                   : handler<Esc_none>)
{}

template<Timer_tick::Type T>
void Timer_tick::handler(Irq_base *irq, Mword)
{
  bool esc = T == Esc_every_cpu || (T == Esc_boot_cpu && current_cpu() == Cpu_number::boot_cpu());
  tick(irq, esc);
}

void Timer_tick::tick(Irq_base *irq, bool check_serial_esc)
{
  Tick_timer::advance(Timer::interval());
  if (irq->chip() != Irq_chip_soft::sw_chip())
    irq->chip()->ack(irq->pin());
  __atomic_fetch_add(&ticks, 1, __ATOMIC_RELAXED);
  Tick_work::run(current_cpu(), check_serial_esc);
}

void Timer_tick::setup(Cpu_number cpu)
{
  if (cpu == Cpu_number::boot_cpu())
    {
      tick_irq.construct(Esc_boot_cpu);
      Tick_hooks::serial_escape_typed = serial_escape_typed;
      if (Tick_work::drains_console())
        Vkey::enable_receive();
    }
  if (!Timer::attach_tick_irq(tick_irq.get()))
    panic("Could not attach scheduling IRQ %d\n", int(Timer::irq()));
}

void Timer_tick::enable()
{
  tick_irq->unmask();
  Timer::arm_next_tick();
}

void Timer_tick::disable() { tick_irq->mask(); }

Timer_tick *Timer_tick::get() { return tick_irq.get(); }

Mword Timer_tick::count() { return ticks; }
