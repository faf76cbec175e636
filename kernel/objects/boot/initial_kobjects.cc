#include "objects/boot/initial_kobjects.h"
#include "platform/kassert.h"

Kobject_iface *Initial_kobjects::_v[Count];

void Initial_kobjects::register_obj(Kobject_iface *o, unsigned c)
{
  kassert(c < Count);
  kassert(!_v[c]);
  _v[c] = o;
}

#ifndef __arm__
void Initial_kobjects::reset_for_test()
{
  for (Kobject_iface *&e : _v)
    e = nullptr;
}
#endif
