#include "core/ipc/prio_list.h"
#include "platform/kassert.h"

void S_list::append(Prio_list_elem *head, Prio_list_elem *e)
{
  Prio_list_elem *last = head->_ring_prev;
  e->_ring_next = head;
  e->_ring_prev = last;
  last->_ring_next = e;
  head->_ring_prev = e;
}

void S_list::remove(Prio_list_elem *e)
{
  kassert(S_list::in_list(e));
  e->_ring_prev->_ring_next = e->_ring_next;
  e->_ring_next->_ring_prev = e->_ring_prev;
  e->_ring_next = e->_ring_prev = nullptr;
}

Prio_list_elem *Prio_list::next_in_order(Prio_list_elem const *e)
{
  Prio_list_elem *n = e->_ring_next;
  // Coming round to the group's head means e was the group's last member.
  return n->is_group_head() ? n->_next : n;
}

void Prio_list::insert(Prio_list_elem *e, unsigned prio)
{
  e->_prio = prio;
  Prio_list_elem **link = &_first;
  while (*link && (*link)->_prio > prio)
    link = &(*link)->_next;

  Prio_list_elem *group = *link;
  if (group && group->_prio == prio)
    {
      e->_next = nullptr;
      e->_prev = nullptr;
      S_list::append(group, e);
      return;
    }

  // A new group, either at the end or in front of the first lower one.
  S_list::make_single(e);
  e->_next = group;
  e->_prev = link;
  if (group)
    group->_prev = &e->_next;
  *link = e;
}

void Prio_list::remove(Prio_list_elem *e)
{
  if (!e->in_list())
    return;

  if (_cursor == e)
    _cursor = next_in_order(e);

  if (!e->is_group_head())
    S_list::remove(e);
  else if (e->_ring_next == e)
    unlink_lone_head(e);
  else
    promote_second(e);
}

void Prio_list::unlink_lone_head(Prio_list_elem *e)
{
  *e->_prev = e->_next;
  if (e->_next)
    e->_next->_prev = e->_prev;
  e->_next = nullptr;
  e->_prev = nullptr;
  e->_ring_next = e->_ring_prev = nullptr;
}

void Prio_list::promote_second(Prio_list_elem *e)
{
  // The group keeps its place in the chain: its second member takes over.
  Prio_list_elem *second = e->_ring_next;
  second->_next = e->_next;
  second->_prev = e->_prev;
  *e->_prev = second;
  if (e->_next)
    e->_next->_prev = &second->_next;
  e->_next = nullptr;
  e->_prev = nullptr;
  S_list::remove(e);
}
