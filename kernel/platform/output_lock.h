#pragma once
// The one global kernel output lock: recursive per CPU, taken with IRQs and FIQs
// masked, so output from interrupt handlers and the debugger never interleaves.
#include "platform/types.h"

class Output_lock
{
public:
  // Token bits returned by lock(): interrupts were already masked / lock already held;
  // bits 6-7 keep the F and I mask bits found at lock time.
  enum Token : Mword { Irqs_were_off = 1, Was_held = 2 };

  static Mword lock();
  static void unlock(Mword token);
  static void release_if_owner();
  static bool held_by_me();

  // Word value of a free lock; otherwise the owner's MPIDR affinity.
  enum : Mword { Free = ~0u };
  static Mword owner() { return _owner; }

private:
  static Mword my_id();
  static Mword volatile _owner;
};

// Takes the output lock for the lifetime of the guard.
class Output_guard
{
public:
  Output_guard() : _token(Output_lock::lock()) {}
  ~Output_guard() { Output_lock::unlock(_token); }
  Output_guard(Output_guard const &) = delete;
  Output_guard &operator=(Output_guard const &) = delete;

private:
  Mword _token;
};
