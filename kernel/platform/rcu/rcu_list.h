#pragma once
// A singly linked list of RCU items with a tail link, so that appending an item or
// a whole list costs a few stores. The tail link points into the list itself (or
// into the last item): a list is built in place and never copied.
#include "platform/rcu/rcu_item.h"

class Rcu_list
{
public:
  Rcu_list() = default;
  Rcu_list(Rcu_list const &) = delete;
  Rcu_list &operator=(Rcu_list const &) = delete;

  bool empty() const { return !_head; }
  Rcu_item *head() const { return _head; }

  void push_back(Rcu_item *i)
  {
    i->next = nullptr;
    *_tail = i;
    _tail = &i->next;
  }

  // Moves every item of o to the end of this list; o is empty afterwards.
  void splice_back(Rcu_list &o)
  {
    if (o.empty())
      return;
    *_tail = o._head;
    _tail = o._tail;
    o.clear();
  }

  // Empties the list and hands back its first item; the items stay linked.
  Rcu_item *take_all()
  {
    Rcu_item *h = _head;
    clear();
    return h;
  }

  void clear()
  {
    _head = nullptr;
    _tail = &_head;
  }

private:
  Rcu_item *_head = nullptr;
  Rcu_item **_tail = &_head;
};
