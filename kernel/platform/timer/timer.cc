#include "platform/timer/timer.h"
#include "platform/timer/timer_regs.h"
#include "platform/console/kout.h"
#include "platform/irq/irq_chip_gen.h"
#include "platform/irq/irq_mgr.h"
#include "platform/kassert.h"
#include "platform/panic.h"

Mword Timer::_freq0;
Mword Timer::_interval;
Mword Timer::_slowed;
Scaler Timer::_cnt_to_ns;
Scaler Timer::_cnt_to_us;
Scaler Timer::_us_to_cnt;

namespace {
enum : Mword
{
  Ns_per_s = 1000000000, Us_per_s = 1000000, Us_per_tick = 1000,
  Pfr1_timer_shift = 16, Pfr1_timer_mask = 0xf,
  Cntkctl_user_reads = 0x3,    // PL0 reads of the physical and virtual counters
  Cnthctl_pl1_pcten = 0x1,     // non-hyp reads of the physical counter not trapped
  Ctl_enable = 0x1,
};
}

void Timer::init(unsigned cpu)
{
  if (((Timer_regs::id_pfr1() >> Pfr1_timer_shift) & Pfr1_timer_mask) != 1)
    panic("CPU does not support the ARM generic timer");

  Timer_regs::set_cntv_ctl(0);
  Timer_regs::set_cnthp_ctl(0);

  if (cpu == 0)
    init_boot_cpu();
  else
    check_frequency();

  Timer_regs::set_cntkctl(Cntkctl_user_reads);
  // User reads of the physical counter are meant to work (CNTKCTL above); without
  // this bit hyp mode would trap them.
  Timer_regs::set_cnthctl(Cnthctl_pl1_pcten);
  Timer_regs::set_cntvoff(0);

  // Do not go on before the counter runs.
  Unsigned64 c = Timer_regs::cntpct();
  while (Timer_regs::cntpct() == c)
    ;
}

void Timer::init_boot_cpu()
{
  _freq0 = Timer_regs::cntfrq();
  _interval = Mword(Unsigned64(_freq0) * Us_per_tick / Us_per_s);
  kprintf("ARM generic timer: freq=%ld interval=%ld cnt=%lld\n", _freq0, _interval,
          Timer_regs::cntpct());
  kassert(_freq0);

  _cnt_to_ns = Scaler::ratio(Ns_per_s, _freq0);
  _cnt_to_us = Scaler::ratio(Us_per_s, _freq0);
  _us_to_cnt = Scaler::ratio(_freq0, Us_per_s);
}

void Timer::check_frequency()
{
  // CNTFRQ belongs to the secure side (hyp mode cannot write it), so a CPU whose
  // frequency differs can only be reported.
  if (Timer_regs::cntfrq() != _freq0)
    kfputs("Different frequency on AP CPUs");
}

void Timer::arm_next_tick()
{
  Timer_regs::set_cnthp_cval(Timer_regs::cntpct() + _interval);
  Timer_regs::set_cnthp_ctl(Ctl_enable);
}

bool Timer::attach_tick_irq(Irq_base *irq)
{
  Irq_mgr *m = Irq_mgr::mgr;
  if (!m || !m->gsi_attach(irq, Timer::irq(), false))
    return false;
  Irq_mgr::Chip_pin cp = m->chip(Timer::irq());
  cp.chip->set_mode_irq(irq, cp.pin, irq_mode());
  return true;
}

void Timer::slow_down()
{
  Mword expected = 0;
  if (__atomic_compare_exchange_n(&_slowed, &expected, 1, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_RELAXED))
    _interval *= 10;
}

void Timer::speed_up()
{
  Mword expected = 1;
  if (__atomic_compare_exchange_n(&_slowed, &expected, 0, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_RELAXED))
    _interval /= 10;
}
