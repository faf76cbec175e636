#pragma once
// A task: an address space as a kernel object. Its memory space (page tables), its
// capability table, the kernel-user memory regions that hold its threads' UTCBs,
// and a reference count that keeps it alive while threads or kernel operations use
// it. Made by the factory (kinds -11 and -16) and by the boot workload. When its
// last capability goes, destroy unmaps everything the task holds; it is freed when
// the last reference goes.
#include <new>
#include "objects/base/kobject.h"
#include "objects/mem/space.h"
#include "qb/fpage.h"

class Kmem_slab;
class Slab_cache;

class Task : public Kobject, public Space
{
  KOBJECT_TYPE
public:
  enum : Mword
  {
    Charge = 104,               // what a task costs its quota, whatever its size here
    Ku_mem_record_charge = 16,
    Min_ku_order = 12,          // kernel-user regions: 4 KiB ..
    Max_ku_order = 17,          // .. 128 KiB
  };

  // Task protocol operations (word 0, all 32 bits).
  enum Op : Mword
  {
    Op_map = 0, Op_unmap = 1, Op_cap_info = 2, Op_add_ku_mem = 3,
    Op_ldt_set_x86 = 17, Op_vgicc_map_arm = 18,
  };

  // A task charged to quota with no tables yet (they come with initialize), or
  // null when the quota or the task cache refuses.
  static Task *create(Memory_quota *quota);
  // The level-1 table of the memory space and the capability table's first level.
  bool initialize();

  // The kernel's own task over the kernel's page directory: no mappings, no
  // capabilities through it (caps 0). Built once at start-up.
  static Task *kernel_task();
  static void construct_kernel_task(Memory_quota *quota, Ptab::Desc *kernel_dir);

  // Creators of the factory: -11 (word 2 an optional UTCB-area flexpage) and -16.
  static Kobject_iface *factory_create(Memory_quota *quota, Space *caller, qb_msg_tag_t tag,
                                       qb_utcb_t *utcb, qb_utcb_t *reply, int *err,
                                       unsigned *reply_words);
  static Kobject_iface *factory_create_plain(Memory_quota *quota, Space *caller, qb_msg_tag_t tag,
                                             qb_utcb_t *utcb, qb_utcb_t *reply, int *err,
                                             unsigned *reply_words);

  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;
  void destroy(Kobject **&reap_tail) override;
  bool put() override;
  ~Task() override;

  // The deleting destructor: the element back to the cache, the charge back to
  // the quota (whose refund releases a deleted, now empty quota).
  static void operator delete(Task *t, std::destroying_delete_t);

  // Kernel-user memory. alloc_ku_mem adds one region for a memory flexpage and
  // rewrites it to address | order << 6 | 0x10; 0 or a negative error number.
  int alloc_ku_mem(qb_fpage_t *fp, bool from_user);
  int alloc_ku_mem_chunk(Address user, Mword size, void **k_addr);
  void free_ku_mem_chunk(void *k_addr, Address user, Mword size, Mword mapped, bool flush);
  void free_ku_mem();

  static Task *from_space(Space *s) { return s ? static_cast<Task *>(s) : nullptr; }
  // The task a capability names, or null when it names no task.
  static Task *from_kobject(Kobject_iface *o);

  // The object caches, built once (from the start-up, or by a host test).
  static void init_caches();

  // Where the physical address of a virtual GIC CPU-interface page comes from;
  // Mem_space::No_phys while the kernel has none.
  static Mword (*vgic_cpu_page)();

  // Holds a task's existence lock for a scope. While the lock machinery is off
  // (the boot workload runs before there is a current thread) and for a null task
  // it holds nothing and is valid; it is invalid when the task is being deleted.
  struct Existence_guard
  {
    explicit Existence_guard(Task *t);
    ~Existence_guard();
    bool valid() const { return _valid; }
    Existence_guard(Existence_guard const &) = delete;
    Existence_guard &operator=(Existence_guard const &) = delete;
  private:
    Task *_t;
    bool _valid;
    bool _owned = false;
  };

  // Space::release: the last reference to a task deletes it.
  static void release_space(Space *s);

  // "task=[M:<id>] snd_base=... fpage=[<order>/mem] addr=..." and its unmap form.
  static void print_map_op(String_buffer &buf, Tb_entry const &e);

protected:
  explicit Task(Memory_quota *quota);
  Task(Memory_quota *quota, Ptab::Desc *kernel_dir, Kernel_space_tag t);
  template<typename> friend class Static_object;

  // Trace sites of Map and Unmap (task, send base or mask, flexpage, 1 for map), and
  // of the task's deletion; off until the debugger switches them on.
  static Telv_log_event map_log_event;
  static Telv_log_event unmap_log_event;
  static Telv_log_event delete_log_event;

private:
  void log_map_op(qb_utcb_t const *in, bool map);
  qb_msg_tag_t op_map(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);
  qb_msg_tag_t op_unmap(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);
  qb_msg_tag_t op_add_ku_mem(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out,
                             bool have_reply);
  qb_msg_tag_t op_vgicc_map(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);
};
