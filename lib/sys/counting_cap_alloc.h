#pragma once
// Capability slots with a reference count each: slots come from a fixed range, several
// holders may share one capability, and the last release removes it from the task
// and returns the slot. One byte a slot, changed only by compare-and-swap: any thread
// may call any operation at any time, without a lock.
#include "sys/dbg.h"
#include "sys/sys.h"

namespace Tavo {
namespace Util {

class Counting_cap_alloc
{
public:
  // Counter values: 0 free, 2 and up in use with value - 1 references, 1 only between
  // the last release and the freeing, 255 saturated (never changed again).
  enum : unsigned char { Free = 0, Releasing = 1, Fresh = 2, Saturated = 255 };

  Counting_cap_alloc(unsigned char *counters, long base, long size, Qb::Dbg const *printer)
    : _counters(counters), _hint(0), _base(base), _size(size), _printer(printer) {}

  // A newly allocated slot with one reference, or QB_INVALID_CAP when all are in use.
  virtual qb_cap_sel_t alloc();
  // Adds a reference.
  virtual void take(qb_cap_sel_t cap);
  // Frees the slot whatever its count; with a valid task the capability is first
  // unmapped from it.
  virtual void free(qb_cap_sel_t cap, qb_cap_sel_t task = QB_INVALID_CAP,
                    qb_umword_t unmap_flags = QB_UNMAP_SELF);
  // Drops a reference; answers true when it was the last (the capability was
  // unmapped from task when that is valid, and the slot freed).
  virtual bool release(qb_cap_sel_t cap, qb_cap_sel_t task = QB_INVALID_CAP,
                       qb_umword_t unmap_flags = QB_UNMAP_SELF);
  virtual ~Counting_cap_alloc() = default;

  long base() const { return _base; }
  long size() const { return _size; }
  unsigned count_of(qb_cap_sel_t cap) const;

private:
  // The slot of cap, or -1 for a selector outside the range.
  long slot_of(qb_cap_sel_t cap) const;
  void finish_free(long slot, qb_cap_sel_t task, qb_umword_t unmap_flags);

  unsigned char *_counters;
  long _hint;
  long _base;
  long _size;
  Qb::Dbg const *_printer;
};

// Unmaps cap from task: a Task unmap with one object flexpage of all rights.
void unmap_cap(qb_cap_sel_t task, qb_cap_sel_t cap, qb_umword_t unmap_flags);

// The program's allocator, "Cap_alloc": 4096 slots from the environment's first free
// index (which it then raises behind its range). Built before every other static
// object.
Counting_cap_alloc &cap_alloc();
// A program that serves its slots itself defines this (built then, before every other
// static object); the default, null, keeps the counting allocator.
Counting_cap_alloc *program_cap_alloc();

// One counted reference to a capability of the program's allocator; released with
// an unmap from the own task when the holder goes.
class Counted_cap
{
public:
  explicit Counted_cap(qb_cap_sel_t cap = QB_INVALID_CAP, Counting_cap_alloc *a = nullptr)
    : _cap(cap), _alloc(a) {}
  ~Counted_cap();
  Counted_cap(Counted_cap const &) = delete;
  Counted_cap &operator=(Counted_cap const &) = delete;

  qb_cap_sel_t get() const { return _cap; }
  bool is_valid() const { return !qb_cap_is_invalid(_cap); }
  Counting_cap_alloc *allocator() const;
  // Forgets the capability without releasing it.
  void reset() { _cap = QB_INVALID_CAP; }

private:
  qb_cap_sel_t _cap;
  Counting_cap_alloc *_alloc;
};

// Unmaps the held capability from the own task and frees its slot whatever its
// count; the holder becomes invalid (also for a selector outside the allocator).
void free_unmap(Counted_cap &holder);

} // namespace Util
} // namespace Tavo
