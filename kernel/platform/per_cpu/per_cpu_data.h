#pragma once
// Kernel variables that exist once per CPU live in the .per_cpu_data section. The
// boot CPU uses the section itself; every other CPU number gets a zeroed copy and
// reaches its variables at their section address plus that CPU's offset.
//
// Copies start out zeroed, so a unit whose per-CPU variable has a non-zero initial
// state builds the boot CPU's copy in place from its early start-up function and
// registers a per-CPU constructor that builds the copy of every further CPU:
//   early range (boot):  Per_cpu_data::add_ctor(...) for each such variable
//   set_late_ctor_mark:  end of the early range
//   further CPU, before its thread exists:  run_early_ctors(cpu)   [0, late mark)
//   further CPU, once its thread runs:      run_ctors(cpu)         [late mark, count)
#include <new>
#include "platform/kassert.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/types.h"

class Per_cpu_data
{
public:
  typedef void (*Ctor)(void *obj, Cpu_number cpu);

  enum : unsigned { Num_offsets = Cpu_number::Nil + 1, Max_ctors = 27 };
  enum : Smword { No_area = -1 };

  // Every CPU number (no CPU included) starts without an area.
  static void init_offsets();
  // Sets up cpu's area; false for a number above 16, for a CPU that has one already
  // and when kernel memory is exhausted. CPU 0's area is the section itself.
  static bool alloc(Cpu_number cpu);
  static Smword offset(Cpu_number cpu)
  {
    kassert(cpu.value() < Num_offsets);
    return _offsets[cpu.value()];
  }
  static Smword offset_unchecked(Cpu_number cpu) { return _offsets[cpu.value()]; }
  static bool has_area(Cpu_number cpu) { return offset(cpu) != No_area; }

  // Registers ctor(obj, cpu) for every further CPU; the 28th registration panics.
  static void add_ctor(Ctor ctor, void *obj);
  // For a variable whose zeroed copy is its initial state.
  static void nop_ctor(void *, Cpu_number) {}

  // The end of the boot CPU's early constructor pass.
  static void set_late_ctor_mark();
  // The constructors registered before the late mark, for cpu.
  static void run_early_ctors(Cpu_number cpu);
  // Once cpu's thread runs: for CPU 0 the late start-up entry, for any other CPU the
  // constructors registered after the late mark.
  static void run_ctors(Cpu_number cpu);

  static unsigned ctor_count() { return _num_ctors; }
  static unsigned late_ctor_mark() { return _late_mark; }

  // The copy of the per-CPU variable at boot_addr (its section address) for cpu.
  static void *address(void const *boot_addr, Cpu_number cpu)
  {
    // An address, not an index into one object: the copy may lie anywhere.
    return reinterpret_cast<void *>(reinterpret_cast<Address>(boot_addr) + Address(offset(cpu)));
  }

#ifndef __arm__
  static void reset_for_test();
#endif

private:
  struct Ctor_slot { Ctor ctor; void *obj; };

  static void run_range(unsigned first, unsigned last, Cpu_number cpu);

  static Smword _offsets[Num_offsets];
  static Ctor_slot _ctors[Max_ctors];
  static unsigned _num_ctors;
  static unsigned _late_mark;
};

// Puts a Per_cpu<T> into the per-CPU section:  DEFINE_PER_CPU Per_cpu<Foo> foo;
#define DEFINE_PER_CPU [[gnu::section(".per_cpu.data")]]

// A per-CPU variable. The storage is raw and zeroed so that no C++ static
// constructor is involved: a T with a non-zero initial state is built by its unit,
// see construct_all().
template<typename T>
class Per_cpu
{
public:
  constexpr Per_cpu() = default;
  Per_cpu(Per_cpu const &) = delete;
  Per_cpu &operator=(Per_cpu const &) = delete;

  T &cpu(Cpu_number c)
  { return *static_cast<T *>(Per_cpu_data::address(_storage, c)); }
  T const &cpu(Cpu_number c) const
  { return *static_cast<T const *>(Per_cpu_data::address(_storage, c)); }
  T &current() { return cpu(current_cpu()); }
  // For a CPU number read from a running context: always one with an area.
  T &cpu_unchecked(Cpu_number c)
  { return *reinterpret_cast<T *>(_storage + Per_cpu_data::offset_unchecked(c)); }

  // From a unit's early start-up function: builds the boot CPU's copy now with
  // T() and registers the constructor that builds it for every further CPU.
  void construct_all()
  {
    construct(this, Cpu_number::boot_cpu());
    Per_cpu_data::add_ctor(construct, this);
  }

  // A per-CPU constructor that builds cpu's copy with T().
  static void construct(void *self, Cpu_number cpu)
  {
    new (&static_cast<Per_cpu *>(self)->cpu(cpu)) T();
  }

private:
  alignas(T) unsigned char _storage[sizeof(T)] = {};
};
