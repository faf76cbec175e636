#include "objects/base/factory_registry.h"
#include "platform/panic.h"

Factory_creator Factory_registry::_creators[Max_kinds];

void Factory_registry::register_creator(long label, Factory_creator fn)
{
  if (label > 0 || label <= -long(Max_kinds))
    panic("error: registering factory for invalid protocol/label: %ld\n", label);
  Factory_creator &e = _creators[-label];
  if (e)
    panic("error: factory for protocol/label %ld already registered: %p\n", label,
          reinterpret_cast<void *>(e));
  e = fn;
}

Factory_creator Factory_registry::creator(long label)
{
  if (label > 0 || label <= -long(Max_kinds))
    return nullptr;
  return _creators[-label];
}

#ifndef __arm__
void Factory_registry::reset_for_test()
{
  for (Factory_creator &e : _creators)
    e = nullptr;
}
#endif
