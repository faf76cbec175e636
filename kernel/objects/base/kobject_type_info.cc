#include "objects/base/kobject_type_info.h"

// The root stands for the interface pointer every kernel object starts with.
Kobject_type_info const kobject_root_type_info = { nullptr, 0, sizeof(void *) };

bool kobject_dyn_cast(Kobject_type_info const *from, Kobject_type_info const *to,
                      Mword offset, Mword *result)
{
  if (from == to)
    {
      *result = offset;
      return true;
    }

  for (Mword i = 0; i < from->base_count; ++i)
    {
      Kobject_type_base const &b = from->bases[i];
      // Only a base that covers the held address can contain the wanted part.
      if (offset >= b.offset && offset - b.offset < b.type->size
          && kobject_dyn_cast(b.type, to, offset - b.offset, result))
        return true;
    }
  return false;
}
