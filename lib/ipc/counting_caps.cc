// The program's counting allocator behind the framework's allocator interface: in an
// object of its own, so that a program with an allocator of its own (the root task)
// does not pull the counting one (and its static instance) in.
#include "ipc/server.h"
#include "sys/counting_cap_alloc.h"

namespace Qb {

qb_cap_sel_t Counting_cap_alloc_iface::alloc() { return Tavo::Util::cap_alloc().alloc(); }
void Counting_cap_alloc_iface::free(qb_cap_sel_t cap) { Tavo::Util::cap_alloc().free(cap); }

} // namespace Qb
