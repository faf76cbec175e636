#pragma once
// The ARM generic timer: the kernel's time base (the physical count) and its
// scheduling tick (the hyp physical timer, one tick per millisecond).
#include "platform/timer/scaler.h"
#include "platform/types.h"

class Irq_base;

class Timer
{
public:
  // Per-CPU set-up; on CPU 0 also the frequency, interval and scalers.
  static void init(unsigned cpu);

  // The next tick one interval after the current count, timer enabled and unmasked.
  static void arm_next_tick();

  // The tick's interrupt, the hyp timer's private interrupt, and its trigger mode
  // (change the mode, level-triggered).
  static constexpr Mword irq() { return 26; }
  static constexpr Mword irq_mode() { return 3; }

  // Binds irq, which brings its own hit handler, to this CPU's tick interrupt and
  // sets the interrupt's mode; false when the interrupt manager refuses it.
  static bool attach_tick_irq(Irq_base *irq);

  // The kernel debugger stretches the tick tenfold while it runs.
  static void slow_down();
  static void speed_up();

  static Mword frequency() { return _freq0; }
  static Mword interval() { return _interval; }
  // True once the boot CPU has computed the scalers.
  static bool scalers_ready() { return _freq0 != 0; }

  static Scaler const &cnt_to_ns_scaler() { return _cnt_to_ns; }
  static Scaler const &cnt_to_us_scaler() { return _cnt_to_us; }
  static Scaler const &us_to_cnt_scaler() { return _us_to_cnt; }
  static Unsigned64 cnt_to_ns(Unsigned64 cnt) { return _cnt_to_ns.apply(cnt); }
  static Unsigned64 cnt_to_us(Unsigned64 cnt) { return _cnt_to_us.apply(cnt); }
  static Unsigned64 us_to_cnt(Unsigned64 us) { return _us_to_cnt.apply(us); }

private:
  static void init_boot_cpu();
  static void check_frequency();

  static Mword _freq0;       // counter frequency in Hz, of the boot CPU
  static Mword _interval;    // counter ticks per tick
  static Mword _slowed;      // 1 while the debugger runs
  static Scaler _cnt_to_ns, _cnt_to_us, _us_to_cnt;
};
