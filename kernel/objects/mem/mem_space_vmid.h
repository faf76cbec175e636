#pragma once
// VMIDs by generations. A VMID value is 64 bits: bits 0-7 the number the hardware
// sees (VTTBR), bits 8-63 the generation in which it was handed out. A space whose
// value is of the current generation switches in without any lock; only when the
// 256 numbers of a generation are used up does a rollover start the next one, after
// which every CPU flushes its guest TLB entries once. The numbers that CPUs are
// running at a rollover stay reserved, so those spaces keep them.
#include "platform/byte_spin_lock.h"
#include "platform/types.h"

struct Vmid_percpu
{
  Unsigned64 active = ~Unsigned64(0);     // the VMID this CPU runs; all ones after a rollover
  Unsigned64 reserved = ~Unsigned64(0);   // what it ran at the last rollover
};

class Vmid_alloc
{
public:
  enum : Unsigned64
  {
    None = ~Unsigned64(0),
    Number_mask = 0xff,
    Generation_mask = ~Unsigned64(Number_mask),
    Generation_step = 0x100,
    First_generation = 0x100,
  };
  enum : unsigned { Numbers = 256, Max_cpus = 16 };

  // Where each CPU's record lives (per-CPU data in the kernel).
  typedef Vmid_percpu &(*Records)(unsigned cpu);

  explicit constexpr Vmid_alloc(Records records) : _records(records) {}

  // The VMID with which the space whose value is *space_vmid runs on cpu from now
  // on; *space_vmid is updated. online: the mask of CPUs online. flush_due is set
  // when this CPU must flush all guest TLB entries before it runs the space (the
  // first switch on a CPU after a rollover).
  Unsigned64 switch_in(Unsigned64 *space_vmid, unsigned cpu, Mword online, bool *flush_due);
  // switch_in's lock-free case on its own, for the context switch: true when vmid
  // is of the current generation and now the one rec's CPU runs.
  // The generation is read without ordering: only the exchange decides, since a
  // rollover turns every active record to all ones before it hands out numbers.
  // None is told by its upper word alone: no generation gets there (2^56 rollovers).
  [[gnu::always_inline]] bool switch_in_fast(Unsigned64 vmid, Vmid_percpu &rec)
  {
    return (vmid & Generation_mask) == __atomic_load_n(&_generation, __ATOMIC_RELAXED)
           && Mword(__atomic_exchange_n(&rec.active, vmid, __ATOMIC_RELAXED) >> 32) != Mword(None >> 32);
  }
  Vmid_percpu &record(unsigned cpu) const { return _records(cpu); }

  Unsigned64 generation() const { return __atomic_load_n(&_generation, __ATOMIC_ACQUIRE); }
  Mword flush_pending() const { return __atomic_load_n(&_flush_pending, __ATOMIC_ACQUIRE); }
  bool used(unsigned number) const { return _used[number / 32] & (Mword(1) << (number % 32)); }
  unsigned hint() const { return _hint; }

  static constexpr unsigned number(Unsigned64 vmid) { return unsigned(vmid & Number_mask); }

private:
  Unsigned64 new_vmid(Unsigned64 old, Mword online);
  bool keep_reserved(Unsigned64 old, Mword online);
  unsigned find_free(unsigned from) const;
  void rollover(Mword online);

  Unsigned64 _generation = First_generation;
  Byte_spin_lock _lock;
  Records _records;
  Mword _flush_pending = 0;
  Mword _used[Numbers / 32] = {};
  unsigned _hint = 0;
};
