#pragma once
// A processor core: its identification, the early system-control set-up in hyp mode,
// and the hyp configuration with which user threads run.
#include "platform/types.h"

class Cpu
{
public:
  enum : Mword
  {
    Sctlr_template_value = 0x10c5387d,   // starting SCTLR of thread and vCPU contexts
    Phys_id_mask = 0x00ffffff,           // MPIDR affinity fields
    Vtcr_value = 0x80003540,
    Hdcr_base = 0x80000 | 0xf60,         // plus the number of counters left to the guest
    Hcr_value = 0x0e78103f,
    Hstr_value = 0x00039f6f,
    Hcptr_value = 0x001033ff,
    Sctlr_m = 0x1,
  };

  explicit constexpr Cpu(unsigned number) : _number(number) {}

  // Stage 1 on the boot CPU, before anything may trap: hyp vectors, the system-
  // control template, the core's coherency bits, clean caches.
  static void early_init();
  // Domain 0 as client: page permissions are checked.
  static void set_domain_access();

  // At every start of this CPU (the boot CPU with is_boot): reads the identification,
  // writes the hyp configuration.
  void init(bool resume, bool is_boot);

  // The identification of a further CPU, unless it is the boot CPU's.
  void print_infos() const;
  // The cache configuration and the boot CPU's identification.
  static void print_boot_infos();

  // HDCR: the performance counters the guest may use, and the debug and counter
  // traps. With a performance-monitor version of 3 to 14 the number comes from PMCR,
  // otherwise the current HDCR keeps it.
  static constexpr Mword hdcr_value(Mword id_dfr0, Mword pmcr, Mword hdcr)
  {
    Mword version = (id_dfr0 >> 24) & 0xf;
    Mword n = version >= 3 && version <= 14 ? (pmcr >> 11) & 0x1f : hdcr & 0x1f;
    return n | Hdcr_base;
  }

  // Writes HVBAR; the vectors must be 32-byte aligned.
  static void set_hyp_vectors(void const *hyp_vector_base);

  unsigned number() const { return _number; }
  Mword phys_id() const { return _phys_id; }
  Mword id_pfr0() const { return _id_pfr[0]; }
  Mword id_pfr1() const { return _id_pfr[1]; }
  Mword id_dfr0() const { return _id_dfr0; }
  Mword id_afr0() const { return _id_afr0; }
  Mword id_mmfr(unsigned i) const { return _id_mmfr[i]; }

  // True when all eight identification registers equal o's.
  bool same_ids(Cpu const &o) const;

  // The boot CPU's object once it is initialised (null before).
  static Cpu *boot_cpu() { return _boot_cpu; }
  // The boot CPU's object itself. A static one until per-CPU data holds every CPU's.
  static Cpu &boot_object();

  static void mark_present(unsigned cpu) { __atomic_fetch_or(&_present_mask, bit(cpu), __ATOMIC_SEQ_CST); }
  static void mark_online(unsigned cpu) { __atomic_fetch_or(&_online_mask, bit(cpu), __ATOMIC_SEQ_CST); }
  static Mword present_mask() { return __atomic_load_n(&_present_mask, __ATOMIC_ACQUIRE); }
  static Mword online_mask() { return __atomic_load_n(&_online_mask, __ATOMIC_ACQUIRE); }

  // Written by the early set-up; read by the context code.
  static Mword sctlr_template;

private:
  static constexpr Mword bit(unsigned cpu) { return Mword(1) << cpu; }
  void print_id_line() const;

  unsigned _number;
  Mword _phys_id = 0;
  Mword _id_pfr[2] = {};
  Mword _id_dfr0 = 0;
  Mword _id_afr0 = 0;
  Mword _id_mmfr[4] = {};

  static Cpu *_boot_cpu;
  static Mword _present_mask;
  static Mword _online_mask;
};
