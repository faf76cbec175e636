#pragma once
// The scheduling-parameters record (qb_sched_param_t) of the Scheduler object's
// run-thread request, as the kernel reads it from the message words. Two forms: the
// short one, where the class word is the priority itself and the next word the
// quantum, and the class form (class -1, fixed priority) with its own length word.
#include "platform/types.h"

struct Sched_param
{
  enum : Smword { Class_fixed_prio = -1 };
  enum : Mword
  {
    Class_form_size = 24,        // bytes a class-form record must at least have
    Cpu_offset_mask = 0xffffff,
    Granularity_shift = 24,
    Max_granularity = 24,
  };

  Mword cpu_set;     // bits 0-23 first CPU number, bits 24-31 log2 of CPUs per map bit
  Mword cpu_map;     // bit i selects CPUs offset + i * 2^g .. offset + (i + 1) * 2^g - 1
  Smword sched_class;// >= 0: short form (the priority); -1: fixed-priority class
  Mword word3;       // short form: quantum in us; class form: record length in bytes
  Mword fp_quantum;  // class form: quantum in us
  Mword fp_prio;     // class form: priority in the low 16 bits

  bool short_form() const { return sched_class >= 0; }

  // The checks the Scheduler object applies before the record reaches the kernel's
  // scheduling code: a known class and, for the class form, a length that covers it.
  bool valid() const
  {
    if (short_form())
      return true;
    return sched_class == Class_fixed_prio && word3 >= Class_form_size;
  }

  Mword cpu_offset() const { return cpu_set & Cpu_offset_mask; }
  Mword granularity() const { return cpu_set >> Granularity_shift; }

  // Whether the CPU set selects cpu. A granularity above 24 selects nothing: the
  // caller refuses such a set before it gets here.
  bool selects(unsigned cpu) const
  {
    Mword g = granularity();
    if (g > Max_granularity || cpu < cpu_offset())
      return false;
    Mword bit = (cpu - cpu_offset()) >> g;
    return bit < 32 && (cpu_map & (Mword(1) << bit));
  }
};

static_assert(sizeof(Sched_param) == 24, "six words, as user code builds the record");
