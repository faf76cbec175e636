#pragma once
// The CPU's periodic timer tick (1 ms on the hyp timer): one kernel interrupt
// object, attached on every CPU to that CPU's timer interrupt. Each tick re-arms the
// timer one interval after its previous deadline, acknowledges the interrupt and
// does the kernel's time-driven work (Tick_work).
#include "platform/irq/irq_base.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

template<typename> class Static_object;

class Timer_tick : public Irq_base
{
public:
  // Which CPUs' ticks poll the console for the serial escape.
  enum Type : Mword { Esc_boot_cpu = 0, Esc_every_cpu = 1, Esc_none = 2 };

  void switch_mode(bool) override {}

  // On the boot CPU builds the object (once) and, when the tick is to poll the
  // console, turns console input on; on every CPU attaches it to the timer interrupt.
  static void setup(Cpu_number cpu);
  static void setup_boot_cpu() { setup(Cpu_number::boot_cpu()); }
  // Unmasks the interrupt and programs the first tick.
  static void enable();
  // Masks the interrupt (the kernel debugger stops the tick so).
  static void disable();
  static Timer_tick *get();

  // Ticks taken since boot, on all CPUs.
  static Mword count();

private:
  friend class Static_object<Timer_tick>;
  explicit Timer_tick(Type type);

  template<Type T> static void handler(Irq_base *irq, Mword);
  static void tick(Irq_base *irq, bool check_serial_esc);
};
