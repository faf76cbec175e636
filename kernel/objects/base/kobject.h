#pragma once
// The base of every object a capability can name. In this order: the interface
// pointer, the mapping root (capability list, count, mapping lock), the debug
// entry, the existence lock and the reap-list link.
//
// Deletion: an object whose last capability goes is only put on the reap list of
// the thread doing the capability operation (initiate_deletion, which invalidates
// the existence lock); after that operation has dropped its locks the thread runs
// Kobject_reap_list::del: destroy, one RCU grace period, put, deleting destructor.
// Lock-free readers that still hold a pointer from before (the system-call
// entry's table walk) therefore never see freed memory.
#include "core/switch_lock.h"
#include "objects/base/kobject_debug_entry.h"
#include "objects/base/kobject_iface.h"
#include "objects/base/kobject_map_root.h"
#include "qb/msg_tag.h"
#include "debugger/log_event.h"
#include "debugger/trace_formatter.h"

class Kobject : public Kobject_iface, protected Kobject_map_root, public Kobject_debug_entry
{
public:
  static Kobject_type_info const type_info;

  Kobject();
  ~Kobject() override;

  // Answers for both interfaces: Kobject_iface and Kobject_debug_entry. Concrete
  // classes override it (KOBJECT_TYPE); this answer covers the destructor's window.
  Kobject_dyn_type dyn_type() const override { return { &type_info, this }; }
  void initiate_deletion(Kobject **&reap_tail) override;
  Kobject_map_root *map_root() override { return this; }
  Kobject_debug_entry *dbg_info() const override
  { return const_cast<Kobject_debug_entry *>(static_cast<Kobject_debug_entry const *>(this)); }

  // Releases what the object holds; may initiate the deletion of further objects
  // onto the same reap list. The base waits for the existence lock's last holder.
  virtual void destroy(Kobject **&reap_tail);
  // After the grace period: true when the object may be freed now.
  virtual bool put() { return true; }

  Switch_lock *existence_lock() { return &_existence_lock; }
  Kobject *next_to_reap() const { return _next_to_reap; }

  // The generic kernel-object operation: words {0, n} lower the capability count
  // by n (so that the caller's own capability no longer keeps the object alive);
  // the reply carries the new count in word 0.
  qb_msg_tag_t dec_refcnt_op(qb_msg_tag_t tag, qb_utcb_t *utcb);

  static Kobject *from_dbg(Kobject_debug_entry *e) { return e ? static_cast<Kobject *>(e) : nullptr; }

  // The trace sites of the base; off until the debugger switches them on.
  static Telv_log_event destroy_log_event;
  static Telv_log_event delete_generic_log_event;
  // Prints every destroy and delete record: "obj=<id> [<type>] (<object>) ram=<quota>".
  static void print_destruction(String_buffer &buf, Tb_entry const &e);
  static Trace_print_formatter const destruction_formatter;

private:
  friend class Kobject_reap_list;

  Switch_lock _existence_lock;
  Kobject *_next_to_reap = nullptr;
};

static_assert(sizeof(Kobject) == 44, "interface, map root 12, debug entry 20, existence lock, reap link");

// A statically allocated kernel object is never freed: its deleting destructor
// runs the destructor (the object leaves the debug list) and prints the warning.
// Use in the class body with the warning's text.
#define KOBJECT_STATIC_DELETE(warning)                                             \
public:                                                                            \
  static void operator delete(void *) { Kobject_static_delete::warn(warning); }

namespace Kobject_static_delete {
void warn(char const *text);
}
