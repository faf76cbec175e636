#pragma once
// The objects whose deletion a capability operation initiated. It lives on the
// stack of the thread doing the operation and is never shared; objects are
// appended through the tail (the link word to fill next).
#include "platform/types.h"

class Kobject;

class Kobject_reap_list
{
public:
  Kobject_reap_list() = default;
  Kobject_reap_list(Kobject_reap_list const &) = delete;
  Kobject_reap_list &operator=(Kobject_reap_list const &) = delete;

  Kobject **&tail() { return _tail; }
  Kobject *head() const { return _head; }
  bool empty() const { return _head == nullptr; }

  // Deletes every object on the list: destroy each (objects that destroy appends
  // are destroyed too), wait one RCU grace period, then free those whose put
  // agrees. Run with no lock of the operation held; must run on the thread's home
  // CPU. Nothing to do for an empty list.
  void del();

private:
  Kobject *_head = nullptr;
  Kobject **_tail = &_head;
};
