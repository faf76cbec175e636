// Scheduling parameters as the Scheduler object hands them over, and the defaults
// and trace record of a scheduling context.
#include <cstring>
#include "sched_fakes.h"
#include "core/sched/ready_queue.h"
#include "core/sched/sched_context.h"
#include "core/sched/sched_param.h"
#include "core/sched/tb_entry_sched.h"

namespace {

class Sched_context_test : public Sched_test {};

TEST_F(Sched_context_test, DefaultsAreAThreadsOwn)
{
  Sched_context s;
  EXPECT_FALSE(s.queued());
  EXPECT_EQ(s.prio(), 1u);
  EXPECT_EQ(s.quantum(), 10000u);
  EXPECT_EQ(s.left(), 10000);
}

struct Param_case
{
  char const *what;
  Sched_param p;
  unsigned prio;
  Unsigned64 quantum;
};

Param_case const param_cases[] = {
  { "short form", { 0, 1, 42, 2500, 0, 0 }, 42, 2500 },
  { "short form, priority above 255", { 0, 1, 300, 2500, 0, 0 }, 255, 2500 },
  { "short form, priority 0", { 0, 1, 0, 1, 0, 0 }, 0, 1 },
  { "short form, quantum 0", { 0, 1, 7, 0, 0, 0 }, 7, 10000 },
  { "class form", { 0, 1, -1, 24, 3000, 17 }, 17, 3000 },
  { "class form, only the low 16 bits", { 0, 1, -1, 24, 3000, 0x10005 }, 5, 3000 },
  { "class form, priority above 255", { 0, 1, -1, 24, 3000, 0xffff }, 255, 3000 },
  { "class form, quantum 0", { 0, 1, -1, 32, 0, 9 }, 9, 10000 },
  { "class form, the largest quantum", { 0, 1, -1, 24, 0xffffffff, 9 }, 9, 0xffffffffu },
};

TEST_F(Sched_context_test, ParametersAreClamped)
{
  for (Param_case const &c : param_cases)
    {
      SCOPED_TRACE(c.what);
      Sched_context s;
      s.set_left(1234);
      ASSERT_TRUE(c.p.valid());
      s.set(c.p);
      EXPECT_EQ(s.prio(), c.prio);
      EXPECT_EQ(s.quantum(), c.quantum);
      EXPECT_EQ(s.left(), 1234);      // a new quantum does not cut the running slice
    }
}

TEST_F(Sched_context_test, UncheckedClassIsAnInternalError)
{
  Sched_param p = { 0, 1, -2, 24, 3000, 5 };
  EXPECT_FALSE(p.valid());
  Sched_context s;
  try { s.set(p); ADD_FAILURE(); }
  catch (Fake::Kernel_stop const &e)
    { EXPECT_STREQ(e.what(), "Assertion failed: false && \"Missing check_param()?\""); }
  EXPECT_EQ(s.prio(), 1u);
}

TEST_F(Sched_context_test, ClassFormMustCoverItsLength)
{
  EXPECT_FALSE((Sched_param{ 0, 1, -1, 20, 3000, 5 }).valid());
  EXPECT_TRUE((Sched_param{ 0, 1, -1, 24, 3000, 5 }).valid());
  EXPECT_TRUE((Sched_param{ 0, 1, 0x7fffffff, 0, 0, 0 }).valid());
}

struct Cpu_set_case { Mword set; Mword map; unsigned cpu; bool selected; };

Cpu_set_case const cpu_set_cases[] = {
  { 0, 0x1, 0, true },
  { 0, 0x1, 1, false },
  { 0, 0x4, 2, true },
  { 2, 0x1, 2, true },                  // offset 2: bit 0 is CPU 2
  { 2, 0x1, 1, false },                 // below the offset
  { 1u << 24, 0x2, 2, true },           // 2 CPUs per bit: bit 1 is CPUs 2-3
  { 1u << 24, 0x2, 3, true },
  { 1u << 24, 0x2, 4, false },
  { 24u << 24, 0x1, 15, true },         // the coarsest granularity
  { 25u << 24, 0xffffffff, 0, false },  // beyond it: nothing
  { 0, 0x80000000, 31, true },
  { 0, 0xffffffff, 32, false },         // past the map
};

TEST_F(Sched_context_test, CpuSetSelection)
{
  for (Cpu_set_case const &c : cpu_set_cases)
    {
      Sched_param p = { c.set, c.map, 1, 0, 0, 0 };
      EXPECT_EQ(p.selects(c.cpu), c.selected) << std::hex << c.set << " " << c.map << " cpu " << std::dec << c.cpu;
    }
}

TEST_F(Sched_context_test, PriorityChangesOnlyOutsideTheQueue)
{
  Sched_context s;
  s.set_prio(1000);
  EXPECT_EQ(s.prio(), 255u);

  // Its list is found by its priority: changed while queued, it could not be removed.
  Sched_context::rq.current().enqueue(&s, false);
  EXPECT_THROW(s.set_prio(3), Fake::Kernel_stop);
  EXPECT_EQ(s.prio(), 255u);
}

TEST_F(Sched_context_test, TraceRecordPrints)
{
  Tb_entry e = {};
  e.payload[0] = Tb_entry_sched::Load;
  e.payload[1] = 0x3000;
  e.payload[3] = 0x2a;
  e.payload[4] = Mword(-25);
  char buf[128];
  Tb_entry_sched::print(&e, buf, sizeof buf);
  EXPECT_STREQ(buf, "(ts load) owner:3000 id: 0, prio:2a, left:   -25/0     ");

  Tb_entry_sched::debug_id_of = [](void const *, Mword *id) { *id = 0x1f; return true; };
  e.payload[0] = 7;
  Tb_entry_sched::print(&e, buf, sizeof buf);
  Tb_entry_sched::debug_id_of = nullptr;
  EXPECT_STREQ(buf, "(ts ?\?\?\?) owner:1f id: 0, prio:2a, left:   -25/0     ");
}

} // namespace
