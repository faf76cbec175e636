#pragma once
// Objects that take part in suspend and resume of a CPU. They sit on a list per CPU;
// until per-CPU data exists there is one list, that of the boot CPU.
#include "platform/types.h"

class Pm_object
{
public:
  typedef unsigned Cpu;
  enum : Cpu { Boot_cpu = 0 };

  virtual void pm_on_suspend(Cpu cpu) = 0;
  virtual void pm_on_resume(Cpu cpu) = 0;
  virtual ~Pm_object() = default;

  Pm_object *pm_next() const { return _pm_next; }
  Pm_object *pm_prev() const { return _pm_prev; }

private:
  friend class Pm_list;
  Pm_object *_pm_next = nullptr;
  Pm_object *_pm_prev = nullptr;
};

// A plain doubly linked list of power-management objects.
class Pm_list
{
public:
  // Appends o; o must not be on a list already.
  void push_back(Pm_object *o);

  Pm_object *front() const { return _head; }
  Pm_object *back() const { return _tail; }

  static Pm_list &boot_cpu_list();

#ifndef __arm__
  void reset_for_test() { _head = _tail = nullptr; }
#endif

private:
  Pm_object *_head = nullptr;
  Pm_object *_tail = nullptr;
};
