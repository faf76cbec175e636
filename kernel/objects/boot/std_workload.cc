// The boot workload: the first two user tasks. The root pager, whose address
// space is the identity map of physical memory, and the root task, whose pager is
// the root pager; each with its initial capabilities at fixed slots, a 4 KiB UTCB
// area and one thread ready at the entry address the boot loader left in the
// kernel info page. Everything after this is done by user programs.
#include "core/boot_workload.h"
#include "objects/base/factory.h"
#include "objects/boot/initial_kobjects.h"
#include "objects/ipc/ipc_gate.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/mem/map_util.h"
#include "objects/mem/mapdb.h"
#include "objects/task/root_pager_task.h"
#include "objects/boot/std_workload.h"
#include "objects/ipc/thread_object.h"
#include "platform/console/kout.h"
#include "platform/kassert.h"
#include "platform/kip/kip.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/kmem/memory_quota.h"
#include "platform/proc.h"

namespace {

enum : Mword
{
  C_task = 1,
  C_factory = 2,
  C_thread = 3,
  C_pager = 4,
  Pager_gate_label = 0x40,
  Utcb_area = 0xffff0000,
  Utcb_fpage = 0xffff0310,       // 4 KiB memory flexpage at Utcb_area
};

Task *new_task(Memory_quota *q)
{
  Task *t = Task::create(q);
  if (t && (!t->initialize() || t->mem_space().map_kernel_pages() != 0))
    {
      delete t;
      t = nullptr;
    }
  return t;
}

} // namespace

Thread_object *std_workload::create_thread(Task *task, Mword pager, Mword ip, Kobject_reap_list *reap)
{
  Memory_quota *q = Memory_quota::root();
  void *block = nullptr;
  if (q->alloc(Thread_object::Block_size))
    {
      block = Kmem_alloc::allocator()->alloc(Thread_object::Block_size);
      if (!block)
        q->free(Thread_object::Block_size);
    }
  kassert(block && "thread");
  __builtin_memset(block, 0, sizeof(Thread_object));
  Thread_object *thread = Thread_object::create_in(block, q);
  thread->inc_ref();
  kassert(map_obj_initially(static_cast<Kobject *>(thread), &task->obj_space(), C_thread, reap));

  qb_fpage_t utcb_fp = qb_fpage_from_raw(Utcb_fpage);
  kassert(task->alloc_ku_mem(&utcb_fp, false) >= 0);
  kassert(thread->control(pager, Thread::Invalid_cap) == 0);
  kassert(thread->bind(static_cast<Space *>(task), Utcb_area));
  kassert(thread->ex_regs(ip, 0, nullptr, nullptr, nullptr, 0));
  thread->set_home_cpu(Cpu_number::boot_cpu());
  return thread;
}

void std_workload::run()
{
  Qb::Kip *kip = Kip::kip();
  if (!kip->kalvo_ip)
    {
      kprintf("\n\033[31mKERNEL\033[m: Warning: No kalvo! Check your setup.\n");
      return;
    }

  Proc::Status s = Proc::cli_save();
  Kobject_reap_list reap;
  Memory_quota *root_q = Memory_quota::root();

  Root_pager_task *kalvo = Root_pager_task::create(root_q);
  kassert(kalvo && kalvo->initialize() && kalvo->mem_space().map_kernel_pages() == 0 && "kalvo");
  kalvo->inc_ref();
  init_mapdb_mem(&kalvo->mem_space());

  Obj_space *kos = &kalvo->obj_space();
  kassert(map_obj_initially(static_cast<Kobject *>(kalvo), kos, C_task, &reap));
  kassert(map_obj_initially(static_cast<Kobject *>(Factory::root()), kos, C_factory, &reap));
  for (unsigned i = 0; i < Initial_kobjects::Count; ++i)
    if (Kobject_iface *o = Initial_kobjects::get(i))
      kassert(map_obj_initially(o, kos, Initial_kobjects::First_slot + i, &reap));

  Thread_object *kalvo_thread = create_thread(kalvo, Thread::Invalid_cap, Mword(kip->kalvo_ip), &reap);
  // From the first user thread on, capability and mapping operations run
  // preemptibly and take the objects' locks.
  mapping_locks_enabled = true;
  kalvo_thread->activate();

  if (!kip->root_ip)
    {
      Proc::sti_restore(s);
      return;
    }

  Task *boot_task = new_task(root_q);
  kassert(boot_task && "boot_task");
  boot_task->inc_ref();
  kassert(map_obj_initially(static_cast<Kobject *>(boot_task), &boot_task->obj_space(), C_task, &reap));
  kassert(obj_map(kalvo, C_factory, 1, boot_task, C_factory, reap.tail()).error() == 0);

  Kobject_iface *kv_b_gate = Ipc_gate::create(root_q, kalvo_thread, Pager_gate_label);
  kassert(kv_b_gate && "kv_b_gate");
  kassert(map_obj_initially(kv_b_gate, &boot_task->obj_space(), C_pager, &reap));
  for (unsigned i = 0; i < Initial_kobjects::Count; ++i)
    if (Initial_kobjects::get(i))
      {
        Mword c = Initial_kobjects::First_slot + i;
        kassert(obj_map(kalvo, c, 1, boot_task, c, reap.tail()).error() == 0);
      }

  create_thread(boot_task, C_pager, Mword(kip->root_ip), &reap)->activate();
  Proc::sti_restore(s);
}

BOOT_WORKLOAD(50, std_workload::run);
