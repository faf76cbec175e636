#pragma once
// The capabilities that name a kernel object, as the object dumps list them.
#include "debugger/views/object_dump.h"

class Capability_entry;
class Cap_link;

namespace Object_refs {

// The mapping values of one capability-table entry naming obj.
Object_dump::Mapping mapping_of(Capability_entry *e, Address obj);
// The same from a link of the object's reference list.
Object_dump::Mapping mapping_of(Cap_link *n, Address obj);

} // namespace Object_refs
