// Requests and state changes between two simulated CPUs: the pending-request
// queue, the Request IPI and its coalescing, and the requester's wait.
#include <gtest/gtest.h>
#include "fakes/fakes.h"
#include "sim_cpus.h"

namespace {

Cpu_number ran_on = Cpu_number::nil();

bool remote_fn(Context *target, void *arg)
{
  ran_on = current_cpu();
  target->state_add(Thread_cancel);
  return *static_cast<bool *>(arg);
}

// CPU `cpu` takes its Request IPI, then runs `next` (if any) as a switch-in would.
bool run_request_ipi(unsigned cpu, Context *next = nullptr)
{
  Cpu_number was = Sim::running_cpu;
  Sim::running_cpu = Cpu_number(cpu);
  Context *out = nullptr;
  bool resched = Ops::handle_pending_rqs(out);
  if (next)
    {
      Context *prev = Sim::running[cpu];
      Sim::running[cpu] = next;
      resched |= Ops::handle_drq(next);
      Sim::running[cpu] = prev;
    }
  Sim::running_cpu = was;
  return resched;
}

struct Drq_remote_test : ::testing::Test
{
  void SetUp() override
  {
    Sim::reset();
    ran_on = Cpu_number::nil();
    me = blocks.make(0);
    idle1 = blocks.make(1);
    Sim::running[0] = me;
    Sim::running[1] = idle1;
  }

  Context_blocks blocks;
  Context *me = nullptr;
  Context *idle1 = nullptr;
};

TEST_F(Drq_remote_test, send_and_wait_runs_on_the_home_cpu_and_sleeps_through_a_spurious_wakeup)
{
  Context *t = blocks.make(1, Thread_ready);
  int step = 0;
  Sim::on_schedule = [&](Context *self) {
    ASSERT_EQ(self, me);
    EXPECT_FALSE(me->state() & Thread_ready_mask);
    if (++step == 1)
      {
        // Woken for another reason while the request is still out.
        me->state_add(Thread_ready);
        return;
      }
    // CPU 1 takes the IPI and switches to t, which runs the request and answers.
    ASSERT_EQ(Sim::ipis, (std::vector<unsigned>{ 1 }));
    run_request_ipi(1, t);
    ASSERT_EQ(Sim::ipis, (std::vector<unsigned>{ 1, 0 }));
    // CPU 0 takes the answer's IPI; the requester is no longer current there.
    Context *out = nullptr;
    Sim::running[0] = nullptr;
    Ops::handle_pending_rqs(out);
    EXPECT_TRUE(me->state() & Thread_drq_ready);
    EXPECT_TRUE(me->in_ready_list());
    Sim::running[0] = me;
    Ops::handle_drq(me);     // switched back in
  };

  bool result = true;
  EXPECT_TRUE(Ops::send_drq(t, remote_fn, &result));
  EXPECT_EQ(ran_on, Cpu_number(1));
  EXPECT_TRUE(t->state() & Thread_cancel);
  EXPECT_EQ(me->schedules, 2);
  EXPECT_EQ(me->state() & (Thread_drq_wait | Thread_ready_mask), Mword(Thread_ready));
  EXPECT_FALSE(me->drq().queued());
  EXPECT_EQ(Sim_env::ipi_sent(Cpu_number(0)), 1u);
  EXPECT_EQ(Sim_env::ipi_sent(Cpu_number(1)), 1u);
}

TEST_F(Drq_remote_test, requests_for_two_contexts_of_one_cpu_send_one_ipi)
{
  Context *a = blocks.make(1, Thread_ready);
  Context *b = blocks.make(1, 0);
  Context *c = blocks.make(1, Thread_ready);
  Drq ra, rb;
  Mword (*fn)(Drq *, Context *, void *) = [](Drq *, Context *t, void *) -> Mword {
    t->state_add(Thread_cancel);
    return Drq::No_answer;
  };
  ra.func = rb.func = fn;
  EXPECT_FALSE(Ops::enqueue_drq(a, &ra));
  EXPECT_FALSE(Ops::enqueue_drq(b, &rb));
  Ops::post_state_change(c, Thread_cancel, 0);
  EXPECT_EQ(Sim::ipis, (std::vector<unsigned>{ 1 }));
  EXPECT_EQ(Sim_env::ipi_sent(Cpu_number(0)), 1u);

  a->preempts = true;
  EXPECT_TRUE(run_request_ipi(1));
  // Contexts with requests are marked and made runnable; they run them on switch-in.
  EXPECT_EQ(a->state() & (Thread_drq_ready | Thread_cancel), Mword(Thread_drq_ready));
  EXPECT_TRUE(b->state() & Thread_drq_ready);
  EXPECT_TRUE(a->in_ready_list());
  EXPECT_TRUE(b->in_ready_list());      // its drq_ready bit makes it schedulable
  EXPECT_EQ(c->state(), Mword(Thread_ready | Thread_cancel));
  EXPECT_TRUE(c->in_ready_list());
  EXPECT_TRUE(Sim_env::pending_rq_q(Cpu_number(1)).empty());

  Sim::running_cpu = Cpu_number(1);
  Sim::running[1] = a;
  Ops::handle_drq(a);
  EXPECT_EQ(a->state() & (Thread_drq_ready | Thread_cancel), Mword(Thread_cancel));

  // The queue is empty again: the next request kicks CPU 1 again.
  Sim::running_cpu = Cpu_number(0);
  EXPECT_FALSE(Ops::enqueue_drq(b, &ra));
  EXPECT_EQ(Sim::ipis.size(), 2u);
}

TEST_F(Drq_remote_test, posted_changes_merge_until_the_home_cpu_takes_them)
{
  Context *t = blocks.make(1, Thread_receive_wait);
  Ops::post_state_change(t, Thread_ready, Thread_receive_wait);
  Ops::post_state_change(t, Thread_timeout, 0);
  EXPECT_EQ(t->state(), Mword(Thread_receive_wait));    // not applied remotely
  EXPECT_EQ(Sim::ipis.size(), 1u);
  run_request_ipi(1);
  EXPECT_EQ(t->state(), Mword(Thread_ready | Thread_timeout));
}

TEST_F(Drq_remote_test, the_request_ipi_serves_migrations_and_arrivals)
{
  // Not current, a migration request waits: served; it moved away, so it is not
  // made runnable here.
  Context *m = blocks.make(1, Thread_ready);
  m->migration = true;
  m->move_to = Cpu_number(0);
  // Just arrived here.
  Context *n = blocks.make(1, Thread_ready | Thread_migrate);
  Ops::post_state_change(m, 0, 0);
  Ops::post_state_change(n, 0, 0);
  EXPECT_TRUE(run_request_ipi(1));            // the migration asked for it
  EXPECT_EQ(m->migrations_served, 1);
  EXPECT_FALSE(m->in_ready_list());
  EXPECT_EQ(n->arrivals, 1);
  EXPECT_FALSE(n->state() & Thread_migrate);
  EXPECT_TRUE(n->in_ready_list());

  // The current context: handed back to the caller, its requests run at once.
  idle1->migration = true;
  Drq r;
  r.func = [](Drq *, Context *, void *) -> Mword { return Drq::No_answer | Drq::Need_resched; };
  EXPECT_FALSE(Ops::enqueue_drq(idle1, &r));
  Sim::running_cpu = Cpu_number(1);
  Context *out = nullptr;
  EXPECT_TRUE(Ops::handle_pending_rqs(out));
  EXPECT_EQ(out, idle1);
  EXPECT_EQ(idle1->migrations_served, 0);
  EXPECT_FALSE(r.queued());
}

TEST_F(Drq_remote_test, a_request_to_a_cpu_that_went_offline_is_served_by_the_sender)
{
  Context *t = blocks.make(1, 0);
  Sim::online_mask = 0x1;
  bool result = false;
  EXPECT_FALSE(Ops::send_drq(t, remote_fn, &result));
  EXPECT_EQ(ran_on, Cpu_number(0));
  EXPECT_EQ(me->schedules, 0);
  EXPECT_TRUE(Sim::ipis.empty());
}

} // namespace
