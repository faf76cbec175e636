#pragma once
// A timeout: an absolute wake-up time in microseconds of the generic timer, and what
// happens then (expired). Set timeouts wait in their CPU's Timeout_queue, a wheel
// of 8 slots of 4096 us that the timer tick walks; nothing reprograms the hardware.
#include "platform/per_cpu/cpu_number.h"
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/types.h"

class Timeout_queue;

class Timeout
{
public:
  enum Flag : Mword { Hit = 0x1 };   // expired through the queue

  Timeout() = default;
  explicit Timeout(Unsigned64 wakeup) : _wakeup(wakeup) {}
  Timeout(Timeout const &) = delete;
  Timeout &operator=(Timeout const &) = delete;

  // Runs with the timeout already unlinked; true asks the CPU to reschedule. A plain
  // Timeout expiring means a queue entry nobody owns: that enters the debugger.
  virtual bool expired();
  virtual ~Timeout() = default;

  // Into the queue of cpu, which must be the current CPU (interrupts masked).
  void set(Unsigned64 wakeup, Cpu_number cpu);
  // Out of its queue if it is in one; the hit flag stays.
  void reset();

  bool is_set() const { return _pprev != nullptr; }
  bool has_hit() const { return _flags & Hit; }
  Unsigned64 wakeup() const { return _wakeup; }
  // The next timeout of the same queue slot (for the debugger's list).
  Timeout const *queue_next() const { return _next; }

private:
  friend class Timeout_queue;

  Timeout *_next = nullptr;
  Timeout **_pprev = nullptr;    // the link that points here; null: not set
  Unsigned64 _wakeup = 0;
  Mword _flags = 0;
};

class Timeout_queue
{
public:
  enum : unsigned { Num_slots = 8, Slot_shift = 12 };

  static unsigned slot_of(Unsigned64 us) { return unsigned(us >> Slot_shift) & (Num_slots - 1); }

  // Sorted into its slot, before those with the same or a later wake-up time.
  void enqueue(Timeout *t);

  // The tick's work: expires, in wake-up order per slot, every timeout due by now in
  // the slots time has passed since the last call; true when one asked for a
  // reschedule.
  bool do_timeouts(Unsigned64 now);

  Unsigned64 old_time() const { return _old_time; }
  Timeout *first(unsigned slot) const { return _slots[slot]; }

  // Each CPU's queue; a zeroed copy is an empty queue.
  static Timeout_queue &cpu(Cpu_number c) { return _queues.cpu(c); }
  static void init_boot_cpu();

private:
  Timeout *_slots[Num_slots] = {};
  Unsigned64 _old_time = 0;      // time up to which the wheel has been walked

  static Per_cpu<Timeout_queue> _queues;
};
