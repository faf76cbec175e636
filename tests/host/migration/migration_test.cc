// Migration between simulated CPUs: parameters only for the own CPU, the running
// thread moved by its CPU's kernel thread, a superseded request, the IPC timeout
// following the thread, and homes that no CPU serves.
#include <gtest/gtest.h>
#include "sim_threads.h"

namespace {

Sched_param params(unsigned prio, Mword quantum_us)
{
  return Sched_param{ 0, 1, Smword(prio), quantum_us, 0, 0 };
}

// One entry per slot is all these tests use.
bool in_wheel(unsigned cpu, Timeout *t)
{
  return Sim::wheel(cpu).first(Timeout_queue::slot_of(t->wakeup())) == t;
}

struct Migration_test : ::testing::Test
{
  void SetUp() override
  {
    Sim::reset();
    for (unsigned c = 0; c < 3; ++c)
      {
        Sim::kernel[c] = threads.make(c);
        Sim::kernel[c]->own_sched()->set_prio(0);
        Sim::running[c] = Sim::kernel[c];
      }
    req = threads.make(0);
    Sim::running[0] = req;
  }

  Sim_threads threads;
  Sim_thread *req = nullptr;
};

TEST_F(Migration_test, a_request_for_the_home_cpu_only_changes_priority_and_quantum)
{
  struct Case { char const *name; unsigned home; bool current; bool charged; int restarts; size_t ipis; };
  Case const cases[] = {
    { "other thread here",          0, false, false, 0, 0 },
    { "itself, charged",            0, true,  true,  1, 0 },
    { "homed on another CPU",       1, false, false, 0, 1 },
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.name);
      SetUp();
      Sim_thread *t = threads.make(c.home);
      t->own_sched()->set_left(17);
      Sim::rq(c.home).enqueue(t->sched(), true);
      if (c.current)
        Sim::running[0] = t;
      if (c.charged)
        Sim::charged[0] = t->own_sched();

      Sched_param p = params(5, 3000);
      Migration_request r{ Cpu_number(c.home), &p, 0 };
      Ops::request_migration(t, &r);
      Sim::deliver_ipis();

      EXPECT_TRUE(r.done);
      EXPECT_EQ(t->home_cpu(), Cpu_number(c.home));
      EXPECT_EQ(t->own_sched()->prio(), 5u);
      EXPECT_EQ(t->own_sched()->quantum(), 3000u);
      EXPECT_EQ(t->own_sched()->left(), 3000);
      // Requeued under its new priority on its own CPU.
      EXPECT_TRUE(t->sched()->queued());
      EXPECT_EQ(Sim::rq(c.home).prio_highest(), 5u);
      EXPECT_EQ(Sim::rq(c.home).next_to_run(), t->sched());
      EXPECT_FALSE(t->state() & Thread_migrate);
      EXPECT_FALSE(t->migration_pending());
      EXPECT_EQ(Sim::kernel_drqs, 0);
      EXPECT_EQ(Sim::restarts, c.restarts);
      EXPECT_EQ(Sim::ipis_sent.size(), c.ipis);
      EXPECT_TRUE(Fake::cpu.irqs_off);
    }
}

TEST_F(Migration_test, the_running_thread_is_moved_by_the_kernel_thread_with_its_timeout)
{
  // t runs on CPU 0 in an IPC with a timeout and owns the FPU; a requester on CPU 1
  // sends it to CPU 2.
  Sim_thread *t = threads.make(0);
  Sim::running[0] = t;
  Sim::charged[0] = t->own_sched();
  Sim::rq(0).enqueue(t->sched(), true);
  t->fpu_owner = true;
  Timeout to(5000);
  Sim::wheel(0).enqueue(&to);
  t->set_timeout(&to);

  Sim::run_on(1);
  Sim::running[1] = req;
  req->set_home_cpu(Cpu_number(1));
  Sched_param p = params(9, 4000);
  Migration_request r{ Cpu_number(2), &p, 0 };
  Ops::request_migration(t, &r);
  Sim::deliver_ipis();

  EXPECT_TRUE(r.done);
  EXPECT_EQ(Sim::kernel_drqs, 1);
  // CPU 0 is left to its kernel thread.
  EXPECT_EQ(Sim::running[0], Sim::kernel[0]);
  EXPECT_EQ(Sim::charged[0], Sim::kernel[0]->own_sched());
  EXPECT_TRUE(Sim::rq(0).empty());
  EXPECT_EQ(t->fpu_saves, 1);
  // Arrived on CPU 2: ready there, its timeout in CPU 2's wheel only.
  EXPECT_EQ(t->home_cpu(), Cpu_number(2));
  EXPECT_FALSE(t->state() & Thread_migrate);
  EXPECT_EQ(Sim::rq(2).next_to_run(), t->sched());
  EXPECT_EQ(t->own_sched()->prio(), 9u);
  EXPECT_TRUE(to.is_set());
  EXPECT_FALSE(in_wheel(0, &to));
  EXPECT_TRUE(in_wheel(2, &to));
  EXPECT_FALSE(t->pending_rq().queued());
  EXPECT_EQ(Sim::ipis_sent, (std::vector<unsigned>{ 0, 2 }));
  EXPECT_EQ(Sim_env::ipi_sent(Cpu_number(1)), 1u);
  EXPECT_EQ(Sim_env::ipi_sent(Cpu_number(0)), 1u);
  to.reset();
}

TEST_F(Migration_test, a_second_request_supersedes_the_first_and_releases_its_requester)
{
  Sim_thread *t = threads.make(1);
  Sim::rq(1).enqueue(t->sched(), true);
  Sched_param p1 = params(7, 1000), p2 = params(9, 2000);
  Migration_request r1{ Cpu_number(2), &p1, 0 };
  Migration_request r2{ Cpu_number(0), &p2, 0 };
  Sim_thread *b = threads.make(2);

  int turns = 0;
  bool r1_released_before_service = false;
  Sim::on_relax = [&] {
    if (++turns > 1)
      {
        Sim::deliver_ipis();
        return;
      }
    // While A on CPU 0 spins, B on CPU 2 asks for CPU 0 before CPU 1 got to it.
    Sim::run_on(2);
    Sim::running[2] = b;
    Migration_request *older = t->exchange_migration(nullptr);
    t->exchange_migration(older);      // peek: r1 is still the pending one
    EXPECT_EQ(older, &r1);
    Ops::request_migration(t, &r2);
    r1_released_before_service = r1.done;
    Sim::run_on(0);
  };
  Ops::request_migration(t, &r1);

  EXPECT_TRUE(r1.done);
  EXPECT_TRUE(r2.done);
  EXPECT_TRUE(r1_released_before_service);
  EXPECT_EQ(t->home_cpu(), Cpu_number(0));
  EXPECT_EQ(t->own_sched()->prio(), 9u);    // r1's parameters never applied
  EXPECT_EQ(Sim::rq(0).next_to_run(), t->sched());
  EXPECT_TRUE(Sim::rq(1).empty());
  // One IPI to CPU 1 for both requests, one to CPU 0 for the arrival.
  EXPECT_EQ(Sim::ipis_sent, (std::vector<unsigned>{ 1, 0 }));
}

TEST_F(Migration_test, a_thread_whose_home_is_not_running_is_moved_by_the_requester)
{
  enum : int { None = -1 };
  struct Case { char const *name; unsigned home; unsigned target; int queued_on; int drq_runs;
                int offline_runs; std::vector<unsigned> ipis; };
  Case const cases[] = {
    { "never run, to here",        16, 0, 0,    1, 0, {} },
    { "offline home, elsewhere",   3,  1, 1,    0, 0, { 1 } },
    { "offline home, stays",       3,  3, None, 0, 0, {} },
    { "to an offline CPU",         0,  4, None, 0, 1, {} },
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.name);
      SetUp();
      Sim_thread *t = threads.make(c.home);
      Sched_param p = params(6, 1500);
      Migration_request r{ Cpu_number(c.target), &p, 0 };
      Ops::request_migration(t, &r);

      // Done before the requester had to wait for anyone.
      EXPECT_TRUE(r.done);
      EXPECT_EQ(Sim::relaxes, 0);
      EXPECT_EQ(Sim::ipis_sent, c.ipis);
      Sim::deliver_ipis();

      EXPECT_EQ(t->home_cpu(), Cpu_number(c.target));
      EXPECT_EQ(t->own_sched()->prio(), 6u);
      EXPECT_FALSE(t->state() & Thread_migrate);
      EXPECT_EQ(t->drq_runs, c.drq_runs);
      EXPECT_EQ(t->offline_drq_runs, c.offline_runs);
      for (unsigned cpu = 0; cpu < Sim::Cpus; ++cpu)
        {
          if (int(cpu) != c.queued_on)
            {
              EXPECT_TRUE(Sim::rq(cpu).empty()) << "cpu " << cpu;
            }
        }
      if (c.queued_on != None)
        {
          EXPECT_EQ(Sim::rq(c.queued_on).next_to_run(), t->sched());
        }
    }
}

struct Quiet_timeout : Timeout
{
  explicit Quiet_timeout(Unsigned64 w) : Timeout(w) {}
  bool expired() override { return false; }
};

TEST_F(Migration_test, arrival_rearms_only_a_timeout_that_has_not_fired)
{
  Sim::run_on(1);
  Sim_thread *t = threads.make(1);

  Quiet_timeout fired(100);
  Sim::wheel(1).enqueue(&fired);
  Sim::wheel(1).do_timeouts(200);
  ASSERT_TRUE(fired.has_hit());
  t->set_timeout(&fired);
  Ops::arrive_on_cpu(t);
  EXPECT_FALSE(fired.is_set());

  Quiet_timeout pending(9000);
  t->set_timeout(&pending);
  Ops::arrive_on_cpu(t);
  EXPECT_TRUE(in_wheel(1, &pending));
  pending.reset();

  // Only the home CPU may take it into its wheel.
  t->set_home_cpu(Cpu_number(0));
  EXPECT_THROW(Ops::arrive_on_cpu(t), Fake::Kernel_stop);
}

} // namespace
