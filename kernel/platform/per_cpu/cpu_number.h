#pragma once
// A CPU number: 0-15 for real CPUs, the boot CPU being 0; 16 stands for "no CPU"
// (the home CPU of a context that has none, and a per-CPU area of its own).
#include "platform/types.h"

class Cpu_number
{
public:
  enum : unsigned { Max_cpus = 16, Nil = 16 };

  Cpu_number() = default;
  constexpr explicit Cpu_number(unsigned n) : _n(n) {}

  static constexpr Cpu_number boot_cpu() { return Cpu_number(0); }
  static constexpr Cpu_number nil() { return Cpu_number(Nil); }

  constexpr unsigned value() const { return _n; }
  constexpr bool is_nil() const { return _n == Nil; }

  friend constexpr bool operator==(Cpu_number a, Cpu_number b) { return a._n == b._n; }
  friend constexpr bool operator!=(Cpu_number a, Cpu_number b) { return a._n != b._n; }
  friend constexpr bool operator<(Cpu_number a, Cpu_number b) { return a._n < b._n; }

private:
  unsigned _n;
};

static_assert(sizeof(Cpu_number) == 4, "a CPU number is one word in every context");
