#pragma once
// The fixed kernel objects that the first tasks get capabilities to: each enters
// itself at its index while the constructor table runs, and the boot workload maps
// entry i at capability slot First_slot + i of the root pager and the root task.
#include "platform/types.h"

class Kobject_iface;

class Initial_kobjects
{
public:
  enum : unsigned
  {
    Count = 7,
    First_slot = 5,
    // Indices of the objects that exist; the others stay empty.
    Log = 0,
    Icu = 1,
    Scheduler = 2,
    Debugger = 5,
  };

  // Each index may be taken once; a second entry fails an assertion.
  static void register_obj(Kobject_iface *o, unsigned c);
  // The object at index c (null: none, or c out of range).
  static Kobject_iface *get(unsigned c) { return c < Count ? _v[c] : nullptr; }
  static unsigned slot_of(unsigned c) { return First_slot + c; }

#ifndef __arm__
  static void reset_for_test();
#endif

private:
  static Kobject_iface *_v[Count];
};
