#include "task_fakes.h"
#include <cstdlib>
#include <cstring>
#include "../mem_space/mem_space_fakes.h"
#include "../objects/object_fakes.h"
#include "core/context.h"
#include "fakes/fakes.h"
#include "objects/base/factory.h"
#include "objects/base/kobject_helper.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/mem/ku_mem_pages.h"
#include "objects/caps/page_owner_info.h"
#include "platform/debugger_entry.h"

namespace Fake_task {
Space *caller;
std::vector<Map_call> maps;
std::vector<Unmap_call> unmaps;
Mword map_result;
Mword unmap_result;
int ku_budget;
std::set<void *> live_ku_blocks;
std::vector<std::string> debugger_entries;
unsigned receive_only_calls;
qb_utcb_t scratch;

void reset()
{
  caller = nullptr;
  maps.clear();
  unmaps.clear();
  map_result = unmap_result = 0;
  ku_budget = 1 << 20;
  debugger_entries.clear();
  receive_only_calls = 0;
}
} // namespace Fake_task

using namespace Fake_task;

KOBJECT_DEFINE_TYPE(Other_obj, KOBJECT_BASE(Other_obj, Kobject));

Context *current() { return reinterpret_cast<Context *>(0x7000); }
Space *Space::of(Context const *) { return Fake_task::caller; }
void (*Space::release)(Space *s) = nullptr;

Map_result fpage_map(Space *from, qb_fpage_t fp_from, Space *to, qb_fpage_t window,
                     Mword send_base, Reap_tail &)
{
  maps.push_back({ from, fp_from.raw, to, window.raw, send_base });
  return Map_result{ map_result };
}

Mword fpage_unmap(Space *space, qb_fpage_t fp, Mword mask, Reap_tail &)
{
  unmaps.push_back({ space, fp.raw, mask });
  return unmap_result;
}

namespace Kobject_invoke {
qb_utcb_t *scratch_utcb() { return &Fake_task::scratch; }
void receive_only(Mword, Syscall_frame *) { ++receive_only_calls; }
}

namespace Ku_mem_pages {
void *alloc(Mword size)
{
  if (ku_budget <= 0)
    return nullptr;
  --ku_budget;
  void *p = std::aligned_alloc(4096, size);
  std::memset(p, 0xa5, size);   // regions must be cleared before the task sees them
  live_ku_blocks.insert(p);
  return p;
}
void free(Mword, void *block)
{
  if (!live_ku_blocks.erase(block))
    throw Fake::Kernel_stop("freeing an unknown region block");
  std::free(block);
}
Mword virt_to_phys(void const *k) { return Fake_ptab::phys_of(k); }
}

extern "C" void entry_enter_debugger(char const *reason) { debugger_entries.push_back(reason); }

void Task_fixture::SetUp()
{
  Fake::reset();
  Fake_obj::reset();
  Fake_ptab::reset();
  Fake_task::reset();
  Page_owner_info::init_cache();
  Task::init_caches();
  Ku_mem_records::init_cache();
  Factory::init_caches();
  Space::release = Task::release_space;
  mapping_locks_enabled = true;
  if (!Mem_space::num_page_sizes())
    Mem_space::init_page_sizes();
}

Task *Task_fixture::new_task()
{
  Task *t = Task::create(&quota);
  EXPECT_TRUE(t && t->initialize());
  return t;
}

void Task_fixture::put_cap(Task *t, Mword idx, Kobject_iface *o)
{
  Kobject_reap_list reap;
  ASSERT_TRUE(map_obj_initially(o, &t->obj_space(), idx, &reap));
  reap.del();
}

qb_msg_tag_t Task_fixture::call(Kobject_iface *o, Mword rights, qb_msg_tag_t tag, Mword ops)
{
  Syscall_frame f{};
  f.tag = tag.raw;
  f.obj_ref = ops;
  o->invoke(ops, rights, &f, &utcb);
  return qb_msg_tag_from_raw(f.tag);
}
