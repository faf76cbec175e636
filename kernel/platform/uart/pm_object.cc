#include "platform/uart/pm_object.h"
#include "platform/panic.h"

namespace { constinit Pm_list boot_list; }

Pm_list &Pm_list::boot_cpu_list() { return boot_list; }

void Pm_list::push_back(Pm_object *o)
{
  // Linking an object twice would make the list a cycle.
  if (o->_pm_next || o->_pm_prev || _head == o)
    assert_fail("cxx::D_list_item_policy::next(this) == nullptr", __FILE__, __LINE__,
                __builtin_return_address(0));

  o->_pm_prev = _tail;
  if (_tail)
    _tail->_pm_next = o;
  else
    _head = o;
  _tail = o;
}
