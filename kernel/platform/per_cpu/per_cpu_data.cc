#include "platform/per_cpu/per_cpu_data.h"
#include "platform/init_calls.h"
#include "platform/libc/kstring.h"
#include "platform/panic.h"
#include "platform/per_cpu/per_cpu_binding.h"

// Written only while one CPU runs (boot, and the serialised start of each further
// CPU); read without locks afterwards.
Smword Per_cpu_data::_offsets[Num_offsets];
Per_cpu_data::Ctor_slot Per_cpu_data::_ctors[Max_ctors];
unsigned Per_cpu_data::_num_ctors;
unsigned Per_cpu_data::_late_mark;

void Per_cpu_data::init_offsets()
{
  for (Smword &o : _offsets)
    o = No_area;
}

bool Per_cpu_data::alloc(Cpu_number cpu)
{
  if (cpu.value() >= Num_offsets || _offsets[cpu.value()] != No_area)
    return false;

  if (cpu == Cpu_number::boot_cpu())
    {
      _offsets[0] = 0;
      return true;
    }

  Mword size = Per_cpu_binding::section_size();
  void *area = Per_cpu_binding::alloc_area(size);
  if (!area)
    return false;
  memset(area, 0, size);
  _offsets[cpu.value()] = Smword(reinterpret_cast<Address>(area) - Per_cpu_binding::section_start());
  return true;
}

void Per_cpu_data::add_ctor(Ctor ctor, void *obj)
{
  if (_num_ctors >= Max_ctors)
    panic("out of per_cpu_ctor_space");
  _ctors[_num_ctors++] = Ctor_slot{ ctor, obj };
}

void Per_cpu_data::set_late_ctor_mark() { _late_mark = _num_ctors; }

void Per_cpu_data::run_range(unsigned first, unsigned last, Cpu_number cpu)
{
  for (unsigned i = first; i < last; ++i)
    _ctors[i].ctor(_ctors[i].obj, cpu);
}

void Per_cpu_data::run_early_ctors(Cpu_number cpu) { run_range(0, _late_mark, cpu); }

void Per_cpu_data::run_ctors(Cpu_number cpu)
{
  // The boot CPU's copies were built in place by the early range; what remains for
  // it is the start-up entry that needs its thread.
  if (cpu == Cpu_number::boot_cpu())
    Init_calls::run_late();
  else
    run_range(_late_mark, _num_ctors, cpu);
}

#ifndef __arm__
void Per_cpu_data::reset_for_test()
{
  for (Smword &o : _offsets)
    o = 0;
  _num_ctors = 0;
  _late_mark = 0;
}
#endif
