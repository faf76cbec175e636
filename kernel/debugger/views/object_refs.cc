#include "debugger/views/object_refs.h"
#include "debugger/kobject_names.h"
#include "objects/base/kobject_map_root.h"
#include "objects/caps/capability_entry.h"
#include "objects/caps/page_owner_info.h"
#include "objects/task/task.h"

namespace Object_refs {

Object_dump::Mapping mapping_of(Capability_entry *e, Address obj)
{
  // The table page holding the entry knows its owner and its first slot.
  Address a = reinterpret_cast<Address>(e);
  Page_owner_info *p = Page_owner_info::lookup(Page_owner_info::table, a >> 12);
  Mword slot = (a & 0xfff) / sizeof(Capability_entry);
  Task *owner = p ? Task::from_space(p->owner) : nullptr;
  Telv_kobject_names const *n = owner ? Telv_kobject_names::of(owner->dbg_info()) : nullptr;
  return Object_dump::Mapping{ owner ? owner->dbg_info()->dbg_id() : Object_dump::No_owner, a,
                               n ? n->name() : nullptr, p ? p->base_index + slot : slot,
                               uint16_t(e->rights()), uint16_t(e->rights_byte()), obj };
}

Object_dump::Mapping mapping_of(Cap_link *n, Address obj)
{
  return mapping_of(Capability_entry::of_node(n), obj);
}

} // namespace Object_refs
