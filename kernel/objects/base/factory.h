#pragma once
// The factory: the kernel object through which user programs create kernel
// objects. It is a memory quota too: everything made through it is charged to it,
// and a child factory reserves its whole limit (and its own size) in its parent at
// once. The root factory has no limit and pays for what the kernel makes.
//
// Lifetime of a child factory: when its last capability goes, destroy marks its
// quota deleted (no charge succeeds after that); it is freed as soon as the grace
// period is over and nothing is charged to it any more, whichever comes last, and
// the freeing refunds its parent.
#include <new>
#include "objects/base/kobject.h"
#include "platform/kmem/memory_quota.h"

class Task;
class Obj_space;

class Factory : public Memory_quota, public Kobject
{
  KOBJECT_TYPE
public:
  enum : Mword { Charge = 60, Max_limit = 0x7ffffffe };

  Factory(Memory_quota *parent, Mword limit) : Memory_quota(parent, limit) {}
  ~Factory() override;

  // The root factory; also the root quota (Memory_quota::root()).
  static Factory *root();

  // Trace sites, off until the debugger switches them on: every creation (label,
  // capability index, factory, its charge, the new object or ~0) and the freeing of
  // a factory.
  static Telv_log_event create_log_event;
  static Telv_log_event delete_log_event;
  static void construct_root();

  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;
  void destroy(Kobject **&reap_tail) override;
  bool put() override;
  // The last refund to a deleted quota: free the factory (once put agreed, too).
  void release() override;

  static void operator delete(Factory *f, std::destroying_delete_t);

  // The creator of -15: word 2 the limit, exactly 3 words and no items.
  static Kobject_iface *factory_create(Memory_quota *quota, Space *caller, qb_msg_tag_t tag,
                                       qb_utcb_t *utcb, qb_utcb_t *reply, int *err,
                                       unsigned *reply_words);

  // Puts the first capability of a new object o into slot index of the caller's
  // table under the caller task's existence lock; a failure deletes o. Answers the
  // reply tag: reply_words and one item, -12, or the error flag (UTCB error 9)
  // when the task is being deleted.
  static qb_msg_tag_t map_created(Kobject_iface *o, Mword index, Task *task, Obj_space *os,
                                  qb_utcb_t *utcb, unsigned reply_words);

  // The capability index that the receive buffers name for one capability, or
  // false when they name none usable.
  static bool receive_cap_index(qb_utcb_t const *utcb, Mword *index);

  static void init_caches();

private:
  // Bits of _reap: the deletion protocol's two halves, in either order.
  enum : Mword { Reap_put_done = 1, Reap_empty = 2 };
  Mword _reap = 0;
};
