#pragma once
// The object side of capabilities: the list of every capability-table slot that
// names the object, the number of those that hold a reference (counted), and the
// mapping lock that serialises changes of both. Objects have no derivation tree;
// this list is all the mapping code keeps for them.
#include "core/switch_lock.h"
#include "objects/caps/capability_entry.h"
#include "platform/types.h"

// Whether the switch-lock machinery is on: the boot workload switches it on before
// the first user thread runs; until then (one kernel thread, interrupts off) the
// mapping locks are skipped.
extern bool mapping_locks_enabled;

class Kobject_map_root
{
public:
  constexpr Kobject_map_root() = default;

  Cap_link *head() const { return _head; }
  bool no_capabilities() const { return _head == nullptr; }
  Smword count() const { return _count; }
  void set_count(Smword c) { _count = c; }
  void inc_count() { ++_count; }
  Switch_lock *lock() { return &_lock; }

  // The mapping lock, only when the machinery is on. Answers false when the lock
  // is invalid: the object is going away and its list must not be touched.
  // A caller that got true calls unlock_mapping with the same value of owned.
  bool lock_mapping(bool *owned);
  void unlock_mapping(bool owned);

  // Under the mapping lock.
  void link(Capability_entry *e);
  // Under the mapping lock: to takes from's place in the list (a grant moves the
  // capability to another slot) and from is emptied.
  void replace(Capability_entry *from, Capability_entry *to);
  // Removes e's capability and empties e. Every capability of the object goes with
  // it when everything is set (an unmap with the delete flag on a capability with
  // D) or when e was the last counted one (uncounted capabilities keep no object
  // alive). Answers true when the list is empty afterwards: the caller then
  // initiates the object's deletion.
  bool remove(Capability_entry *e, bool everything);

private:
  static void unlink(Cap_link *n);
  void clear_all();

  Cap_link *_head = nullptr;
  Smword _count = 0;
  Switch_lock _lock;
};

static_assert(sizeof(Kobject_map_root) == 12, "head, count, mapping lock");

// Holds an object's mapping lock for a scope (when the machinery is on).
class Mapping_lock_guard
{
public:
  explicit Mapping_lock_guard(Kobject_map_root *r) : _r(r), _valid(r->lock_mapping(&_owned)) {}
  ~Mapping_lock_guard() { if (_valid) _r->unlock_mapping(_owned); }
  bool valid() const { return _valid; }
  Mapping_lock_guard(Mapping_lock_guard const &) = delete;
  Mapping_lock_guard &operator=(Mapping_lock_guard const &) = delete;

private:
  Kobject_map_root *_r;
  bool _owned = false;
  bool _valid;
};
