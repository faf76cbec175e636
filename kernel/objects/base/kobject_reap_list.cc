#include "objects/base/kobject_reap_list.h"
#include "objects/base/kobject.h"
#include "objects/base/rcu_sleeper.h"
#include "platform/proc.h"

void Kobject_reap_list::del()
{
  if (!_head)
    return;

  Proc::Status s = Proc::cli_save();
  Proc::sti();

  // Reading the link after destroy visits what destroy appended, too.
  for (Kobject *o = _head; o; o = o->_next_to_reap)
    o->destroy(_tail);

  Rcu_sleeper::wait_grace_period();

  Proc::sti();
  for (Kobject *o = _head; o;)
    {
      Kobject *next = o->_next_to_reap;
      if (o->put())
        delete o;
      o = next;
    }

  _head = nullptr;
  _tail = &_head;
  // Back to the state the caller came with (restoring alone only unmasks).
  Proc::cli();
  Proc::sti_restore(s);
}

