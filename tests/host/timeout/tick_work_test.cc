// The per-tick work in its order, the hooks it leaves to the context and RCU code,
// the serial-escape poll, and the re-arming of the tick on its own grid.
#include <string>
#include "../sched/sched_fakes.h"
#include "core/sched/ready_queue.h"
#include "core/timeout/tick_timer.h"
#include "core/timeout/tick_work.h"
#include "core/timeout/timeslice_timeout.h"
#include "debugger/tb_entry.h"
#include "platform/startup/startup.h"
#include "platform/uart/serial_esc.h"

bool volatile tick_polls_console;
namespace Serial_esc { Mword volatile mode; }

namespace {

std::string calls;
Unsigned64 charged;
bool rcu_wants_resched;
bool escape_typed;
Sched_context picked;

struct Flagging_timeout : Timeout
{
  bool expired() override { calls += "expire "; return true; }
};

class Tick_work_test : public Sched_test
{
protected:
  void SetUp() override
  {
    Sched_test::SetUp();
    calls.clear();
    charged = 0;
    rcu_wants_resched = false;
    escape_typed = false;
    tick_polls_console = false;
    Serial_esc::mode = Serial_esc::Off;
    Tick_hooks::charge_current = [](Unsigned64 us) { calls += "charge "; charged += us; };
    Tick_hooks::rcu_tick = [](Cpu_number) { calls += "rcu "; return rcu_wants_resched; };
    // Like a real pass: whatever it picks is charged, which programs the slice.
    Tick_hooks::schedule_current = [] { calls += "schedule "; Sched_context::rq.current().switch_sched(&picked); };
    Tick_hooks::serial_escape_typed = [] { calls += "poll "; return escape_typed; };
  }

  void TearDown() override
  {
    Tick_hooks::charge_current = nullptr;
    Tick_hooks::rcu_tick = nullptr;
    Tick_hooks::schedule_current = nullptr;
    Tick_hooks::serial_escape_typed = nullptr;
  }
};

TEST_F(Tick_work_test, QuietTickChargesAndAsksRcuOnly)
{
  Serial_esc::mode = Serial_esc::Irq;   // console input comes by its interrupt
  Fake::now_us = 1000;
  Tick_work::run(current_cpu(), true);
  EXPECT_EQ(calls, "charge rcu ");
  EXPECT_EQ(charged, 1000u);
}

TEST_F(Tick_work_test, ExpiryThenOneReschedule)
{
  Flagging_timeout a, b;
  a.set(500, current_cpu());
  b.set(900, current_cpu());
  Fake::now_us = 1000;
  Tick_work::run(current_cpu(), false);
  EXPECT_EQ(calls, "charge rcu expire expire schedule ");
}

TEST_F(Tick_work_test, RcuAloneCanAskForTheReschedule)
{
  rcu_wants_resched = true;
  Tick_work::run(current_cpu(), false);
  EXPECT_EQ(calls, "charge rcu schedule ");
}

TEST_F(Tick_work_test, NoRescheduleIntoASchedulingPassInItsWindow)
{
  rcu_wants_resched = true;
  int dummy;
  Sched_context::rq.current().set_schedule_in_progress(reinterpret_cast<Context *>(&dummy));
  Tick_work::run(current_cpu(), false);
  EXPECT_EQ(calls, "charge rcu ");
}

TEST_F(Tick_work_test, ScheduleThatLeavesNoSliceProgrammedIsFatal)
{
  rcu_wants_resched = true;
  Tick_hooks::schedule_current = [] { calls += "schedule "; };
  try { Tick_work::run(current_cpu(), false); ADD_FAILURE(); }
  catch (Fake::Kernel_stop const &e)
    { EXPECT_STREQ(e.what(), "Assertion failed: timeslice_timeout.cpu(current_cpu())->is_set()"); }
}

TEST_F(Tick_work_test, WithoutContextCodeTheTickOnlyExpires)
{
  TearDown();
  Flagging_timeout a;
  a.set(10, current_cpu());
  Fake::now_us = 1000;
  Tick_work::run(current_cpu(), true);
  EXPECT_EQ(calls, "expire ");
}

struct Escape_case { bool tick_poll_flag; Mword mode; bool this_tick_checks; bool typed; char const *calls; bool enters; };

Escape_case const escape_cases[] = {
  { false, Serial_esc::Off, true, true, "poll charge rcu ", false },     // drained, the escape dropped
  { false, Serial_esc::Irq, true, true, "charge rcu ", false },          // keys come by interrupt
  { true, Serial_esc::Off, true, false, "poll charge rcu ", false },     // options' polling flag
  { false, Serial_esc::Tick_poll, true, false, "poll charge rcu ", false },
  { false, Serial_esc::Tick_poll, true, true, "poll charge rcu ", true },
  { false, Serial_esc::Tick_poll, false, true, "charge rcu ", false },   // not this CPU's tick
};

TEST_F(Tick_work_test, SerialEscapePoll)
{
  for (Escape_case const &c : escape_cases)
    {
      SetUp();
      tick_polls_console = c.tick_poll_flag;
      Serial_esc::mode = c.mode;
      escape_typed = c.typed;
      Tick_work::run(current_cpu(), c.this_tick_checks);
      EXPECT_EQ(calls, c.calls);
      if (c.enters)
        {
          ASSERT_EQ(Sched_fake::debugger_entries.size(), 1u);
          EXPECT_EQ(Sched_fake::debugger_entries[0], "SERIAL_ESC");
        }
      else
        EXPECT_TRUE(Sched_fake::debugger_entries.empty());
    }
}

struct Deadline_case { Unsigned64 prev, now; Mword interval; Unsigned64 next; };

Deadline_case const deadline_cases[] = {
  { 62500, 62510, 62500, 125000 },           // on time
  { 62500, 120000, 62500, 125000 },          // late within the period: no shift
  { 62500, 125000, 62500, 187500 },          // exactly a period late: the next one on the grid
  { 62500, 62500 * 10 + 3, 62500, 62500 * 11 },   // ticks missed: no burst, same grid
  { 0xfffffffffff00000ull, 0xfffffffffff00001ull, 0x1000, 0xfffffffffff01000ull },
};

TEST_F(Tick_work_test, NextDeadlineKeepsTheGrid)
{
  for (Deadline_case const &c : deadline_cases)
    EXPECT_EQ(Tick_timer::next_deadline(c.prev, c.now, c.interval), c.next) << c.prev << " " << c.now;
}

TEST_F(Tick_work_test, TickTracePrints)
{
  Tb_entry e = {};
  e.payload[0] = 0x10074;
  char buf[32];
  Tick_work::print(&e, buf, sizeof buf);
  EXPECT_STREQ(buf, "u-ip=0x10074");
}

} // namespace
