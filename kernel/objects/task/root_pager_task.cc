#include "objects/task/root_pager_task.h"
#include "platform/static_object.h"

namespace {
Static_object<Root_pager_task> instance;
}

Root_pager_task *Root_pager_task::create(Memory_quota *quota)
{
  Root_pager_task *t = instance.construct(quota);
  kassert(instance.constructed());
  return t;
}

bool Root_pager_task::v_lookup(Mword virt, Mword *phys, unsigned *order, Page_attribs *attribs) const
{
  unsigned o = page_order_table()[64];
  if (order)
    *order = o;
  if (phys)
    {
      Unsigned64 block = Unsigned64(virt) << Page_shift;
      *phys = Mword(block & ~((Unsigned64(1) << o) - 1));
    }
  if (attribs)
    *attribs = Page_attribs(Page_attribs::U | Page_attribs::Rwx, Page_attribs::Cached, 0);
  return true;
}
