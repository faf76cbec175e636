#pragma once
// What tasks and factories call outside themselves, faked for the host: the
// calling thread's space, the map and unmap operations (recorded, results
// chosen by the test), kernel-user region memory, the invocation helper's
// receive phase, and the debugger stop. A fixture sets all of it up.
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "../mem_space/mem_space_fakes.h"
#include "core/entry/syscall.h"
#include "objects/mem/map_util.h"
#include "platform/kmem/memory_quota.h"
#include "objects/task/task.h"
#include "qb/abi.h"

namespace Fake_task {

struct Map_call
{
  Space *from;
  Mword fp;
  Space *to;
  Mword window;
  Mword send_base;
};
struct Unmap_call
{
  Space *space;
  Mword fp;
  Mword mask;
};

extern Space *caller;                    // what Space::of(current()) answers
extern std::vector<Map_call> maps;
extern std::vector<Unmap_call> unmaps;
extern Mword map_result;
extern Mword unmap_result;
extern int ku_budget;                    // region blocks still to hand out
extern std::set<void *> live_ku_blocks;
extern std::vector<std::string> debugger_entries;
extern unsigned receive_only_calls;

void reset();

} // namespace Fake_task

// A kernel object that is no task.
class Other_obj : public Kobject
{
  KOBJECT_TYPE
public:
  void invoke(Mword, Mword, Syscall_frame *, qb_utcb_t *) override {}
};

// A quota with a limit whose holder never goes away.
struct Plain_quota : Memory_quota
{
  explicit Plain_quota(Mword limit) : Memory_quota(nullptr, limit) {}
  ~Plain_quota() override = default;
  void release() override {}
};

// Resets every fake; tasks are charged to quota.
class Task_fixture : public ::testing::Test
{
protected:
  void SetUp() override;

  // A task with both tables, charged to quota.
  Task *new_task();
  // The first capability of o into slot idx of t's table.
  void put_cap(Task *t, Mword idx, Kobject_iface *o);
  // A call with a receive phase on o; answers the reply tag.
  qb_msg_tag_t call(Kobject_iface *o, Mword rights, qb_msg_tag_t tag, Mword ops = QB_OP_CALL);

  Plain_quota quota{ 1 << 24 };
  qb_utcb_t utcb{};
};
