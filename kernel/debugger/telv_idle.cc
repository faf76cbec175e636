#include "debugger/telv_idle.h"

Mword Telv_idle::poll(Telv_idle_hw &hw, void (*report)(Mword id))
{
  Mword id = hw.acknowledge();
  if (id >= First_spurious)
    return id;
  if (id == _tick)
    {
      hw.next_tick();
      hw.end(id);
      return id;
    }
  if (!_reported)
    {
      report(id);
      _reported = true;
    }
  // Software-generated interrupts are ended by the acknowledge itself.
  if (id >= Nr_sgis)
    {
      hw.end(id);
      hw.set_pending(id);
    }
  return id;
}
