#include "objects/task/task.h"
#include "debugger/tb_entry.h"
#include "objects/base/factory_registry.h"
#include "objects/mem/map_util.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "platform/kmem/memory_quota.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"
#include "qb/err.h"
#include "qb/protocols.h"

KOBJECT_DEFINE_TYPE(Task, KOBJECT_BASE(Task, Kobject));

Mword (*Task::vgic_cpu_page)() = nullptr;

namespace {

Static_object<Kmem_slab> task_cache;
Static_object<Task> kernel_task_obj;

// The whole space with all rights: what a dying task gives up.
constexpr Mword Whole_space_all_rights = QB_FPAGE_WHOLE_SPACE | 0xf;

} // namespace

void Task::init_caches()
{
  if (!task_cache.constructed())
    task_cache.construct(sizeof(Task), 8, "fixed size", 0x400, 0x100000);
}

Task::Task(Memory_quota *quota) : Space(quota)
{
  inc_ref();
  set_caps(Caps_all);
}

Task::Task(Memory_quota *quota, Ptab::Desc *kernel_dir, Kernel_space_tag t)
: Space(quota, kernel_dir, t)
{
  inc_ref();
  set_caps(0);
}

Task *Task::create(Memory_quota *quota)
{
  if (!quota->alloc(Charge))
    return nullptr;
  void *m = task_cache->alloc();
  if (!m)
    {
      quota->free(Charge);
      return nullptr;
    }
  return new (m) Task(quota);
}

bool Task::initialize()
{
  // The level-1 table came with the memory space; without it the task is unusable.
  return Mem_space::valid() && obj_space().alloc_dir();
}

void Task::construct_kernel_task(Memory_quota *quota, Ptab::Desc *kernel_dir)
{
  // Static_object refuses a second construction ("!_constructed").
  kernel_task_obj.construct(quota, kernel_dir, Kernel_space_tag{});
}

Task *Task::kernel_task() { return kernel_task_obj.get(); }

Task *Task::from_kobject(Kobject_iface *o)
{
  return kobject_cast<Task>(o);
}

// --- creation through the factory -------------------------------------------

Kobject_iface *Task::factory_create(Memory_quota *quota, Space *, qb_msg_tag_t tag, qb_utcb_t *utcb,
                                    qb_utcb_t *reply, int *err, unsigned *reply_words)
{
  if (qb_msg_tag_words(tag) < 3)
    {
      *err = QB_EINVAL;
      return nullptr;
    }
  *err = QB_ENOMEM;
  Task *t = create(quota);
  if (!t)
    return nullptr;
  if (!t->initialize() || t->map_kernel_pages() != 0)
    {
      delete t;
      return nullptr;
    }

  qb_fpage_t utcb_area = qb_fpage_from_raw(utcb->mr[2]);
  if (utcb_area.raw == 0)
    return static_cast<Kobject *>(t);

  // The kernel-user memory functions speak in negative numbers, creators in
  // positive ones.
  if (int e = t->alloc_ku_mem(&utcb_area, false))
    {
      *err = -e;
      delete t;
      return nullptr;
    }
  reply->mr[0] = utcb_area.raw;
  *reply_words = 1;
  return static_cast<Kobject *>(t);
}

Kobject_iface *Task::factory_create_plain(Memory_quota *quota, Space *, qb_msg_tag_t, qb_utcb_t *,
                                          qb_utcb_t *, int *err, unsigned *)
{
  *err = QB_ENOMEM;
  Task *t = create(quota);
  if (!t)
    return nullptr;
  if (!t->initialize())
    {
      delete t;
      return nullptr;
    }
  return static_cast<Kobject *>(t);
}

// --- deletion ------------------------------------------------------------------

void Task::destroy(Kobject **&reap_tail)
{
  Kobject::destroy(reap_tail);
  // Every page and capability goes, the task's own mappings too, and capabilities
  // with D delete their objects; those join the same reap list.
  fpage_unmap(this, qb_fpage_from_raw(Whole_space_all_rights), Unmap_self | Unmap_delete_obj | 0x2,
              reap_tail);
}

bool Task::put() { return dec_ref(); }

Task::~Task()
{
  free_ku_mem();
  obj_space().release_tables();
}

Telv_log_event Task::delete_log_event = { "Kobject delete\0del", nullptr, &destruction_formatter };

void Task::operator delete(Task *t, std::destroying_delete_t)
{
  Memory_quota *q = t->Mem_space::quota();
  if (Mword type = TELV_LOG_SITE_TYPE(delete_log_event))
    {
      Tb_entry *e = Telv_tbuf::new_entry(type, Mword(__builtin_return_address(0)));
      e->payload[0] = reinterpret_cast<Mword>(static_cast<Kobject *>(t));
      e->payload[1] = t->dbg_id();
      e->payload[2] = reinterpret_cast<Mword>(&type_info);
      e->payload[3] = q ? q->current() : 0;
      e->commit();
    }
  t->~Task();
  task_cache->free(t);
  q->free(Charge);
}

void Task::release_space(Space *s) { delete from_space(s); }

// --- the existence lock ---------------------------------------------------------

Task::Existence_guard::Existence_guard(Task *t) : _t(t), _valid(true)
{
  if (!t || !mapping_locks_enabled)
    return;
  switch (t->existence_lock()->lock())
    {
    case Switch_lock::Locked: _owned = true; break;
    case Switch_lock::Locked_already: break;
    default: _valid = false; break;
    }
}

Task::Existence_guard::~Existence_guard()
{
  if (_owned)
    _t->existence_lock()->clear();
}

// --- start-up ----------------------------------------------------------------------

KERNEL_INIT(INIT_PRIO_SLAB_CACHES) { Task::init_caches(); }

KERNEL_INIT(INIT_PRIO_FACTORY_FUNCTIONS)
{
  Space::release = Task::release_space;
  Factory_registry::register_creator(QB_PROTO_TASK, Task::factory_create);
  Factory_registry::register_creator(QB_PROTO_PLAIN_TASK, Task::factory_create_plain);
}
