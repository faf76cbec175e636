#pragma once
// The kernel-object interface: what a capability names. The system-call entry
// invokes it, the capability tables reach the object's list of capabilities through
// it, and the debugger asks it for type and debug record. An object may carry more
// than one interface (a gate's plain and control interfaces); each capability
// names one of them.
//
// The order of the virtual operations is the interface's slot order and must stay:
// 0 dyn_type, 1 is_local, 2 local_id, 3 initiate_deletion, 4 map_root,
// 5 destructor, 6 deleting destructor, 7 dbg_info, 8 invoke, 9 downgrade;
// Kobject adds 10 destroy and 11 put.
#include "objects/base/kobject_type_info.h"
#include "qb/utcb.h"
#include "platform/types.h"

class Kobject;
class Kobject_map_root;
class Kobject_debug_entry;
class Space;
struct Syscall_frame;

class Kobject_iface
{
public:
  static Kobject_type_info const type_info;

  virtual Kobject_dyn_type dyn_type() const = 0;
  // Whether the object is local to space (a gate whose thread lives there).
  virtual bool is_local(Space *) const { return false; }
  // The object's local name inside such a space (a gate's label); ~0 for none.
  virtual Mword local_id() const { return ~Mword(0); }
  // Starts the deletion: the object goes onto the reap list whose tail is given.
  virtual void initiate_deletion(Kobject **&reap_tail) = 0;
  virtual Kobject_map_root *map_root() = 0;
  virtual ~Kobject_iface() = 0;
  virtual Kobject_debug_entry *dbg_info() const = 0;
  // A system call on a capability naming this interface. obj_ref is the caller's
  // selector word with the operation bits, rights the capability's W and S bits,
  // frame the caller's system-call frame (r0 onwards), utcb its UTCB (kernel
  // address). The object writes its results itself.
  virtual void invoke(Mword obj_ref, Mword rights, Syscall_frame *frame, qb_utcb_t *utcb) = 0;
  // The interface a capability shall name once it loses the object rights in
  // removed_rights; this one unless a class narrows it.
  virtual Kobject_iface *downgrade(Mword removed_rights);
};

// The T part of the object whose interface o is, or null when the object is no T
// (T: a kernel-object class with a type descriptor, T::type_info).
template<typename T>
T *kobject_cast(Kobject_iface *o)
{
  if (!o)
    return nullptr;
  Kobject_dyn_type d = o->dyn_type();
  Mword held = reinterpret_cast<Mword>(o);
  Mword r;
  if (!kobject_dyn_cast(d.type, &T::type_info, held - reinterpret_cast<Mword>(d.start), &r))
    return nullptr;
  return reinterpret_cast<T *>(held - r);
}
