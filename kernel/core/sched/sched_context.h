#pragma once
// A scheduling context: the priority and the time slice a thread runs with. Every
// context embeds its own in its 4 KiB block and runs on the one `sched` points to,
// which an IPC partner may lend it. Ready ones sit in their CPU's Ready_queue.
#include "platform/per_cpu/per_cpu_data.h"
#include "platform/types.h"

class Context;
class Ready_queue;
struct Sched_param;

class Sched_context
{
public:
  enum : Mword { Max_prio = 255, Default_prio = 1, Idle_prio = 0, Owner_block_size = 4096 };
  enum : Unsigned64 { Default_quantum_us = 10000 };

  Sched_context() = default;

  unsigned prio() const { return _prio; }
  Unsigned64 quantum() const { return _quantum; }
  Signed64 left() const { return _left; }
  void set_left(Signed64 us) { _left = us; }

  // The priority lists are keyed by prio: only a scheduling context that is in no
  // list may change it. Values above 255 are stored as 255.
  void set_prio(unsigned prio);
  void set_quantum(Unsigned64 us) { _quantum = us ? us : Mword(Default_quantum_us); }

  // In a ready list ("queued"): next is non-null exactly then.
  bool queued() const { return _next != nullptr; }
  // The next one in its priority's ring (itself when alone), null when not queued.
  Sched_context *next_queued() const { return __atomic_load_n(&_next, __ATOMIC_ACQUIRE); }

  // The context whose 4 KiB block holds this scheduling context.
  Context *owner() const
  { return reinterpret_cast<Context *>(reinterpret_cast<Address>(this) & ~(Owner_block_size - 1)); }

  // Applies a checked parameters record (Sched_param::valid); `left` stays as it is.
  // The caller has taken it out of its ready list.
  void set(Sched_param const &p);

  // Whether waking this scheduling context on rq's CPU preempts what runs there; crs
  // is the running context's scheduling context (or null). A higher-priority current
  // scheduling context of the CPU, or a higher-priority running context, keeps the
  // CPU; equal priority preempts, so a woken partner of the same priority runs at once.
  bool deblock(Ready_queue const &rq, Sched_context const *crs) const;

  // Each CPU's ready queue.
  static Per_cpu<Ready_queue> rq;

private:
  friend class Ready_queue;

  Sched_context *_next = nullptr;   // ring of one priority; null: not queued
  Sched_context *_prev = nullptr;   // stale once removed
  uint16_t _prio = Default_prio;
  alignas(8) Unsigned64 _quantum = Default_quantum_us;   // the board's layout on the host too
  Signed64 _left = Default_quantum_us;
};

// The context keeps its own one in 32 bytes of raw storage.
static_assert(sizeof(Sched_context) == 32 && alignof(Sched_context) <= 8);
