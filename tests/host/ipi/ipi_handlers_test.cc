// The IPI handlers' rules on one CPU, with fake contexts and queues.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fakes/fakes.h"
#include "core/ipi/ipi_handlers.h"

namespace {

struct Fake_env;

// Records what the handlers do in the order they do it.
std::vector<std::string> calls;

struct Fake_ctx
{
  Cpu_number home{ 0 };
  Mword st = Thread_ready;
  bool queued = false;
  bool drq_resched = false;

  Cpu_number home_cpu() const { return home; }
  Mword state() const { return st; }
  bool in_ready_list() const { return queued; }
  void ready_enqueue_head() { calls.push_back("enqueue_head"); queued = true; }
  bool handle_drq() { calls.push_back("handle_drq"); return drq_resched; }
  void schedule()
  {
    calls.push_back("schedule");
    if (on_schedule)
      on_schedule();
  }
  void (*on_schedule)() = nullptr;
};

struct Fake_env
{
  using Ctx = Fake_ctx;

  static inline Fake_ctx *cur;
  static inline Ipi_stat st;
  static inline bool pending_resched, rcu_resched, migrate_resched, calls_resched,
      timeouts_resched, in_progress, slice_set;
  static inline Fake_ctx *migrating;
  static inline Unsigned64 charged;

  static Ctx *current() { return cur; }
  static Cpu_number cpu() { return Cpu_number(0); }
  static Ipi_stat &stat() { return st; }
  static bool handle_pending_rqs(Ctx *&out)
  {
    calls.push_back("pending_rqs");
    out = migrating;
    return pending_resched;
  }
  static bool rcu_work(Cpu_number) { calls.push_back("rcu"); return rcu_resched; }
  static bool take_migration_request(Ctx *c)
  {
    calls.push_back(c == cur ? "migrate current" : "migrate other");
    return migrate_resched;
  }
  static bool schedule_in_progress(Cpu_number) { return in_progress; }
  static bool handle_calls() { calls.push_back("handle_calls"); return calls_resched; }
  static void enter_debugger_ipi() { calls.push_back("debugger"); }
  static void charge_current(Unsigned64 us) { charged += us; }
  static bool expire_timeouts(Cpu_number) { calls.push_back("timeouts"); return timeouts_resched; }
  static bool timeslice_set(Cpu_number) { return slice_set; }
};

using H = Ipi_handlers<Fake_env>;
using Calls = std::vector<std::string>;

struct Ipi_handlers_test : ::testing::Test
{
  Fake_ctx ctx;

  void SetUp() override
  {
    Fake::reset();
    Fake::cpu.irqs_off = true;   // as the interrupt entry calls them
    calls.clear();
    Fake_env::cur = &ctx;
    Fake_env::st = Ipi_stat{};
    Fake_env::pending_resched = Fake_env::rcu_resched = Fake_env::migrate_resched = false;
    Fake_env::calls_resched = Fake_env::timeouts_resched = Fake_env::in_progress = false;
    Fake_env::slice_set = true;
    Fake_env::migrating = nullptr;
    Fake_env::charged = 0;
  }
};

TEST_F(Ipi_handlers_test, request_schedules_once_when_any_part_asks_and_outside_schedule)
{
  struct Case { bool pending, rcu, drq; bool scheduled; };
  Case const cases[] = {
    { false, false, false, false },   // posted state that preempts nobody
    { true, false, false, true },
    { false, true, false, true },
    { false, false, true, true },
    { true, true, true, true },       // still one schedule call
  };
  for (Case const &c : cases)
    {
      SetUp();
      Fake_env::pending_resched = c.pending;
      Fake_env::rcu_resched = c.rcu;
      ctx.drq_resched = c.drq;
      H::serve_request();
      Calls want{ "pending_rqs", "rcu", "handle_drq" };
      if (c.scheduled)
        want.push_back("schedule");
      EXPECT_EQ(calls, want) << c.pending << c.rcu << c.drq;
      EXPECT_EQ(Fake_env::st.rcvd, 1u);
      EXPECT_EQ(Fake_env::st.sent, 0u);
    }
}

TEST_F(Ipi_handlers_test, request_inside_schedules_window_only_requeues_the_interrupted_context)
{
  struct Case { Mword state; unsigned home; bool queued; bool enqueued; };
  Case const cases[] = {
    { Thread_ready, 0, false, true },
    { Thread_ready, 0, true, false },    // already queued: no second link
    { 0, 0, false, false },              // blocked meanwhile
    { Thread_ready, 1, false, false },   // not this CPU's
    { Thread_ready, 16, false, false },  // no home CPU
  };
  for (Case const &c : cases)
    {
      SetUp();
      Fake_env::in_progress = true;
      Fake_env::pending_resched = Fake_env::rcu_resched = true;
      ctx.st = c.state;
      ctx.home = Cpu_number(c.home);
      ctx.queued = c.queued;
      H::serve_request();
      Calls want{ "pending_rqs", "rcu" };
      if (c.home == 0)
        want.push_back("handle_drq");
      if (c.enqueued)
        want.push_back("enqueue_head");
      EXPECT_EQ(calls, want) << c.state << " " << c.home << " " << c.queued;
      EXPECT_EQ(Fake_env::st.rcvd, 1u);
    }
}

TEST_F(Ipi_handlers_test, request_leaves_drqs_of_a_context_homed_elsewhere_alone)
{
  ctx.home = Cpu_number(3);
  ctx.drq_resched = true;
  H::serve_request();
  EXPECT_EQ(calls, (Calls{ "pending_rqs", "rcu" }));
}

TEST_F(Ipi_handlers_test, request_migrates_the_current_context_and_takes_its_answer)
{
  Fake_env::migrating = &ctx;
  Fake_env::migrate_resched = true;
  H::serve_request();
  EXPECT_EQ(calls, (Calls{ "pending_rqs", "rcu", "migrate current", "handle_drq", "schedule" }));
}

TEST_F(Ipi_handlers_test, handlers_that_need_the_cpu_lock_refuse_enabled_interrupts)
{
  for (void (*h)() : { &H::serve_request, &H::serve_global_request })
    {
      SetUp();
      Fake::cpu.irqs_off = false;
      EXPECT_THROW(
          {
            try { h(); }
            catch (Fake::Kernel_stop const &s)
              {
                EXPECT_STREQ(s.what(), "Assertion failed: cpu_lock.test()");
                throw;
              }
          },
          Fake::Kernel_stop);
      EXPECT_EQ(calls, Calls{});
      EXPECT_EQ(Fake_env::st.rcvd, 0u);
    }
}

TEST_F(Ipi_handlers_test, global_request_runs_the_calls_and_never_schedules)
{
  for (bool resched : { false, true })
    {
      SetUp();
      Fake_env::calls_resched = resched;
      H::serve_global_request();
      EXPECT_EQ(calls, Calls{ "handle_calls" });
      EXPECT_EQ(Fake_env::st.rcvd, 1u);
    }
}

TEST_F(Ipi_handlers_test, debug_counts_and_enters_the_debugger)
{
  H::serve_debug();
  EXPECT_EQ(calls, Calls{ "debugger" });
  EXPECT_EQ(Fake_env::st.rcvd, 1u);
}

TEST_F(Ipi_handlers_test, timer_charges_a_tick_and_schedules_like_one_without_counting)
{
  struct Case { bool rcu, timeouts, in_progress; bool scheduled; };
  Case const cases[] = {
    { false, false, false, false },
    { true, false, false, true },
    { false, true, false, true },
    { false, true, true, false },   // schedule resumes its own pass
  };
  for (Case const &c : cases)
    {
      SetUp();
      Fake_env::rcu_resched = c.rcu;
      Fake_env::timeouts_resched = c.timeouts;
      Fake_env::in_progress = c.in_progress;
      H::serve_timer();
      Calls want{ "rcu", "timeouts" };
      if (c.scheduled)
        want.push_back("schedule");
      EXPECT_EQ(calls, want) << c.rcu << c.timeouts << c.in_progress;
      EXPECT_EQ(Fake_env::charged, 1000u);
      EXPECT_EQ(Fake_env::st.rcvd, 0u);
    }
}

TEST_F(Ipi_handlers_test, timer_stops_when_schedule_left_no_timeslice_timeout)
{
  Fake_env::timeouts_resched = true;
  Fake_env::slice_set = false;
  try
    {
      H::serve_timer();
      ADD_FAILURE();
    }
  catch (Fake::Kernel_stop const &s)
    {
      EXPECT_STREQ(s.what(), "Assertion failed: timeslice_timeout.cpu(current_cpu())->is_set()");
    }
  EXPECT_EQ(calls, (Calls{ "rcu", "timeouts", "schedule" }));
}

} // namespace
