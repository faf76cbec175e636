#pragma once
// What the debugger does with interrupts while it waits for a key (interrupts
// masked): the tick is answered so that it keeps coming, any other interrupt is
// reported once per activation, ended and set pending again, so that its handler
// still gets it after the debugger has left.
#include "platform/types.h"

struct Telv_idle_hw
{
  virtual Mword acknowledge() = 0;          // the pending interrupt's id, >= 1020: none
  virtual void end(Mword id) = 0;
  virtual void set_pending(Mword id) = 0;
  virtual void next_tick() = 0;             // the tick's compare value one interval on
protected:
  ~Telv_idle_hw() = default;
};

class Telv_idle
{
public:
  enum : Mword { First_spurious = 1020, Nr_sgis = 16 };

  constexpr explicit Telv_idle(Mword tick) : _tick(tick) {}
  void new_activation() { _reported = false; }
  // Handles one pending interrupt; answers its id (>= 1020: none was pending).
  Mword poll(Telv_idle_hw &hw, void (*report)(Mword id));

private:
  Mword _tick;
  bool _reported = false;
};
