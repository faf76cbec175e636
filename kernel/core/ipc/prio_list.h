#pragma once
// A list of waiters ordered by priority, highest first, first come first served
// among equal priorities. Waiters of one priority form a group: a ring whose head
// (the oldest member) is linked into a chain of group heads in strictly descending
// priority. Enqueue therefore steps over groups only, never over their members,
// and dequeue and taking the first element are constant time.
#include "platform/types.h"

class Prio_list;

class Prio_list_elem
{
  friend class Prio_list;
  friend struct S_list;

public:
  enum : Mword { Max_prio = 255 };

  // An element is in a list exactly while its ring is linked.
  bool in_list() const { return _ring_next != nullptr; }
  unsigned prio() const { return _prio; }

private:
  bool is_group_head() const { return _prev != nullptr; }

  Prio_list_elem *_next = nullptr;         // next (lower) group's head; heads only
  Prio_list_elem **_prev = nullptr;        // the word pointing at this head; null otherwise
  Prio_list_elem *_ring_next = nullptr;    // the group's ring; null: in no list
  Prio_list_elem *_ring_prev = nullptr;
  uint16_t _prio = 0;
};

// The ring of one priority group. Named apart because the group chain and the
// rings are two lists that dequeue has to keep consistent with each other.
struct S_list
{
  static bool in_list(Prio_list_elem const *e) { return e->in_list(); }
  static void make_single(Prio_list_elem *e) { e->_ring_next = e->_ring_prev = e; }
  static void append(Prio_list_elem *head, Prio_list_elem *e);
  static void remove(Prio_list_elem *e);
};

class Prio_list
{
public:
  Prio_list_elem *first() const { return _first; }
  bool empty() const { return _first == nullptr; }

  // A walk over the list (rewriting the labels of waiting senders) keeps its
  // position here; dequeue moves it on when it removes the element it points at,
  // so that the walk survives waiters leaving while interrupts are open.
  Prio_list_elem *cursor() const { return _cursor; }
  void set_cursor(Prio_list_elem *e) { _cursor = e; }

  // The element after e in list order: the rest of e's group, then the next
  // lower group; null after the last one.
  static Prio_list_elem *next_in_order(Prio_list_elem const *e);

  // Callers hold the list owner's CPU lock (interrupts off); the checks of the
  // preconditions are the caller's (see Sender).
  void insert(Prio_list_elem *e, unsigned prio);
  void remove(Prio_list_elem *e);

private:
  void unlink_lone_head(Prio_list_elem *e);
  void promote_second(Prio_list_elem *e);

  Prio_list_elem *_first = nullptr;
  Prio_list_elem *_cursor = nullptr;
};
