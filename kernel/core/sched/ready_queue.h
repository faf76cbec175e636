#pragma once
// A CPU's ready queue: the scheduling contexts of the ready contexts homed on the
// CPU in 256 priority rings, and the scheduling context whose time the CPU is
// spending now. Two bitmap levels (8 groups of 32 priorities) keep the
// highest-priority lookup at two count-leading-zeros, and only on removal.
//
// Only the owning CPU touches its queue, always with interrupts masked.
#include "core/sched/sched_context.h"
#include "platform/types.h"

class Context;

class Ready_queue
{
public:
  enum : unsigned { Num_prios = 256, Prios_per_group = 32, Num_groups = Num_prios / Prios_per_group };

  Ready_queue() = default;

  // At the head (first among its equals) or at the tail; nothing when it is queued.
  void enqueue(Sched_context *sc, bool front);
  // Nothing when it is not queued.
  void dequeue(Sched_context *sc);

  // The head of the highest non-empty priority. The idle thread is always ready,
  // so an empty queue is a kernel fault.
  Sched_context *next_to_run() const;

  // Charges the CPU's time to sched from now on: stores what is left of the current
  // one's slice and programs the CPU's timeslice timeout for sched's `left`.
  void switch_sched(Sched_context *sched);
  // switch_sched unless sc is already the one being charged.
  void make_current(Sched_context *sc)
  {
    if (sc != _current)
      switch_sched(sc);
  }

  // The end of the current slice (the timeslice timeout's work): the current
  // scheduling context gets a full quantum and goes behind its equals; nobody is
  // charged until the next pick. Always asks for a reschedule.
  bool end_timeslice();

  // Wake-ups that only make a context ready (IPC timeout, RCU wake-up, pending
  // requests): queue sc at the head unless queued; true when it preempts the
  // running context (see Sched_context::deblock), which the caller then reschedules.
  bool wake(Sched_context *sc, Sched_context const *crs);

  // Context::activate on the home CPU, after setting the ready bit. False: sc waits
  // at the head of its list. True: sc is charged now and the caller switches to its
  // owner directly (without queueing it) or, when that is the running context,
  // handles its DRQs.
  bool activate(Sched_context *sc, Sched_context const *crs);

  // Context::set_sched's queue part: old stops being charged or queued and sc goes
  // to the tail of its list. The caller then points the context at sc.
  void replace(Sched_context *old, Sched_context *sc);

  // The head of priority prio's ring (null: empty); for views that walk the queue.
  Sched_context *head(unsigned prio) const { return __atomic_load_n(&_prio_next[prio], __ATOMIC_ACQUIRE); }

  Sched_context *current() const { return _current; }
  // When the scheduling context being charged goes away (its owner dies or moves).
  void clear_current() { _current = nullptr; }
  Mword prio_highest() const { return _prio_highest; }
  bool empty() const { return !_group_map; }

  // The context inside Context::schedule's interrupt window, or null: the tick does
  // not reschedule into a scheduling pass that is still running.
  Context *schedule_in_progress() const { return _schedule_in_progress; }
  void set_schedule_in_progress(Context *c) { _schedule_in_progress = c; }

private:
  void set_bits(unsigned prio);
  void clear_bits(unsigned prio);

  Mword _prio_highest = 0;           // no queued priority above it; exact after removals
  Mword _group_map = 0;              // bit g: a ring among priorities 32g..32g+31
  Mword _prio_map[Num_groups] = {};
  Sched_context *_prio_next[Num_prios] = {};
  Sched_context *_current = nullptr;
  Context *_schedule_in_progress = nullptr;
};
