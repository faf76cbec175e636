#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "fakes/fakes.h"
#include "platform/rcu/rcu_state.h"
#include "platform/rcu/tb_entry_rcu.h"

namespace {

// An item that records in which pass its callback ran.
struct Probe : Rcu_item
{
  int ran_in_pass = -1;
  bool resched = false;
};

int pass_no;

bool note_pass(Rcu_item *i)
{
  Probe *p = static_cast<Probe *>(i);
  p->ran_in_pass = pass_no;
  return p->resched;
}

// A few CPUs sharing one RCU state; a pass is what the tick does on a CPU.
struct Machine
{
  explicit Machine(unsigned cpus)
  {
    for (unsigned c = 0; c < cpus; ++c)
      data.emplace_back(new Rcu_data(Cpu_number(c)));
  }

  Rcu_data &cpu(unsigned c) { return *data[c]; }

  bool pass(unsigned c)
  {
    Rcu_data &d = cpu(c);
    if (!rcu.pending(d))
      return false;
    d.set_quiescent();
    return rcu.process_callbacks(d);
  }

  // One pass on each CPU whose flag in `run` is set; counts the passes of CPU 0.
  void round(std::vector<bool> const &run)
  {
    ++pass_no;
    for (unsigned c = 0; c < data.size(); ++c)
      if (run[c])
        pass(c);
  }

  Rcu_state rcu;
  std::vector<std::unique_ptr<Rcu_data>> data;
};

struct Rcu_state_test : ::testing::Test
{
  void SetUp() override
  {
    Fake::reset();
    Fake::cpu.irqs_off = true;   // the tick and switch paths run with the CPU lock
    pass_no = 0;
  }
};

TEST_F(Rcu_state_test, single_cpu_runs_an_item_in_its_third_pass)
{
  Machine m(1);
  m.rcu.leave_idle(m.cpu(0));
  EXPECT_FALSE(m.rcu.pending(m.cpu(0)));

  Probe p;
  m.rcu.enqueue(m.cpu(0), &p, note_pass);
  EXPECT_EQ(m.cpu(0).queued(), 1u);
  for (int i = 0; i < 5; ++i)
    m.round({ true });

  EXPECT_EQ(p.ran_in_pass, 3);
  EXPECT_EQ(m.cpu(0).queued(), 0u);
  EXPECT_EQ(m.rcu.completed_batch(), Rcu_state::Initial_batch + 1);
  EXPECT_FALSE(m.rcu.pending(m.cpu(0)));
}

TEST_F(Rcu_state_test, batch_numbers_cross_zero_without_stalling_callbacks)
{
  Machine m(1);
  m.rcu.leave_idle(m.cpu(0));
  EXPECT_EQ(m.rcu.current_batch(), -300);

  for (int round = 0; round < 700; ++round)
    {
      Probe p;
      pass_no = 0;
      m.rcu.enqueue(m.cpu(0), &p, note_pass);
      for (int i = 0; i < 3; ++i)
        m.round({ true });
      ASSERT_EQ(p.ran_in_pass, 3) << "batch " << m.rcu.current_batch();
    }
  EXPECT_EQ(m.rcu.current_batch(), 400);
  EXPECT_EQ(m.rcu.completed_batch(), 400);
}

TEST_F(Rcu_state_test, items_queued_while_a_batch_runs_wait_for_the_next_one)
{
  Machine m(1);
  m.rcu.leave_idle(m.cpu(0));
  Probe first, second;
  m.rcu.enqueue(m.cpu(0), &first, note_pass);
  m.round({ true });                       // batch for first starts
  m.rcu.enqueue(m.cpu(0), &second, note_pass);
  for (int i = 0; i < 8; ++i)
    m.round({ true });

  EXPECT_EQ(first.ran_in_pass, 3);
  // The second one got its batch when the first left the current list.
  EXPECT_GT(second.ran_in_pass, first.ran_in_pass);
  EXPECT_LE(second.ran_in_pass, 6);
  EXPECT_EQ(m.cpu(0).queued(), 0u);
}

TEST_F(Rcu_state_test, a_cpu_that_has_not_left_idle_is_not_waited_for)
{
  Machine m(2);
  m.rcu.leave_idle(m.cpu(0));             // CPU 1 never joins
  Probe p;
  m.rcu.enqueue(m.cpu(0), &p, note_pass);
  for (int i = 0; i < 3; ++i)
    m.round({ true, false });
  EXPECT_EQ(p.ran_in_pass, 3);
  EXPECT_EQ(m.rcu.active_cpus(), 1u);
}

TEST_F(Rcu_state_test, two_cpus_complete_a_batch_only_after_both_are_quiet)
{
  Machine m(2);
  m.rcu.leave_idle(m.cpu(0));
  m.rcu.leave_idle(m.cpu(1));
  Probe p;
  m.rcu.enqueue(m.cpu(0), &p, note_pass);

  // CPU 1 is slow: it passes no quiescent state for a long time.
  for (int i = 0; i < 20; ++i)
    m.round({ true, false });
  EXPECT_EQ(p.ran_in_pass, -1);
  EXPECT_EQ(m.rcu.waiting_cpus(), 2u);
  EXPECT_EQ(m.rcu.completed_batch(), Rcu_state::Initial_batch);

  // Its first pass only sees the new batch; the second reports for it.
  m.round({ false, true });
  EXPECT_EQ(m.rcu.waiting_cpus(), 2u);
  m.round({ false, true });
  EXPECT_EQ(m.rcu.waiting_cpus(), 0u);
  EXPECT_EQ(m.rcu.completed_batch(), Rcu_state::Initial_batch + 1);
  EXPECT_EQ(p.ran_in_pass, -1);

  m.round({ true, false });
  EXPECT_EQ(p.ran_in_pass, 23);
}

TEST_F(Rcu_state_test, a_cpu_joining_during_a_batch_is_not_waited_for_by_it)
{
  Machine m(2);
  m.rcu.leave_idle(m.cpu(0));
  Probe p;
  m.rcu.enqueue(m.cpu(0), &p, note_pass);
  m.round({ true, false });                // batch starts with CPU 0 only
  m.rcu.leave_idle(m.cpu(1));
  m.round({ true, false });
  m.round({ true, false });
  EXPECT_EQ(p.ran_in_pass, 3);
  EXPECT_FALSE(m.rcu.pending(m.cpu(1)));
}

TEST_F(Rcu_state_test, a_callback_queued_after_a_batch_began_waits_for_the_next_batch)
{
  Machine m(2);
  m.rcu.leave_idle(m.cpu(0));
  m.rcu.leave_idle(m.cpu(1));
  Probe a, b;
  m.rcu.enqueue(m.cpu(0), &a, note_pass);
  m.rcu.enqueue(m.cpu(1), &b, note_pass);
  // CPU 0's pass starts a batch; CPU 1 may have run readers before that start,
  // so its callback is stamped for the batch after it.
  for (int i = 0; i < 6; ++i)
    m.round({ true, true });
  EXPECT_EQ(a.ran_in_pass, 3);
  EXPECT_EQ(b.ran_in_pass, 5);
  EXPECT_EQ(m.rcu.completed_batch(), Rcu_state::Initial_batch + 2);
  EXPECT_FALSE(m.rcu.pending(m.cpu(0)));
  EXPECT_FALSE(m.rcu.pending(m.cpu(1)));
}

// Callbacks that free their item or queue it again, as the deletion paths do.
Rcu_state *requeue_on;
Rcu_data *requeue_cpu;
int requeues_left;

bool requeue_or_scribble(Rcu_item *i)
{
  if (requeues_left-- > 0)
    {
      requeue_on->enqueue(*requeue_cpu, i, requeue_or_scribble);
      return false;
    }
  i->next = reinterpret_cast<Rcu_item *>(0xdead0000);   // as if freed and reused
  return true;
}

TEST_F(Rcu_state_test, callbacks_may_requeue_or_reuse_their_item_and_results_are_ored)
{
  Machine m(1);
  m.rcu.leave_idle(m.cpu(0));
  requeue_on = &m.rcu;
  requeue_cpu = &m.cpu(0);
  requeues_left = 1;
  Rcu_item a, b;
  Probe c;
  m.rcu.enqueue(m.cpu(0), &a, requeue_or_scribble);
  m.rcu.enqueue(m.cpu(0), &b, requeue_or_scribble);
  m.rcu.enqueue(m.cpu(0), &c, note_pass);

  bool resched = false;
  for (int i = 0; i < 3; ++i)
    {
      ++pass_no;
      resched |= m.pass(0);
    }
  EXPECT_TRUE(resched);          // b's callback asked for it
  EXPECT_EQ(c.ran_in_pass, 3);   // the walk went on past the reused item
  EXPECT_EQ(m.cpu(0).queued(), 1u);   // a is queued again

  for (int i = 0; i < 3; ++i)
    m.pass(0);
  EXPECT_EQ(m.cpu(0).queued(), 0u);
}

TEST_F(Rcu_state_test, processing_needs_the_cpu_lock)
{
  Machine m(1);
  m.rcu.leave_idle(m.cpu(0));
  Fake::cpu.irqs_off = false;
  try
    {
      m.rcu.process_callbacks(m.cpu(0));
      FAIL() << "no assertion";
    }
  catch (Fake::Kernel_stop const &e)
    {
      EXPECT_EQ(std::string(e.what()), "Assertion failed: cpu_lock.test()");
    }
}

TEST_F(Rcu_state_test, enqueue_restores_the_interrupt_state)
{
  Machine m(1);
  Fake::cpu.irqs_off = false;
  Probe p;
  m.rcu.enqueue(m.cpu(0), &p, note_pass);
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_EQ(p.next, nullptr);
  EXPECT_EQ(p.callback, note_pass);
}

TEST_F(Rcu_state_test, entering_idle_reports_the_owed_state_and_leaves_the_batches)
{
  Machine m(2);
  m.rcu.leave_idle(m.cpu(0));
  m.rcu.leave_idle(m.cpu(1));
  Probe p;
  m.rcu.enqueue(m.cpu(0), &p, note_pass);
  m.round({ true, false });
  EXPECT_EQ(m.rcu.waiting_cpus(), 3u);

  m.rcu.enter_idle(m.cpu(1));              // owes a report for the running batch
  EXPECT_EQ(m.rcu.waiting_cpus(), 1u);
  EXPECT_EQ(m.rcu.active_cpus(), 1u);
  m.round({ true, false });
  m.round({ true, false });
  EXPECT_EQ(p.ran_in_pass, 3);

  // Later batches do not wait for it either.
  Probe q;
  m.rcu.enqueue(m.cpu(0), &q, note_pass);
  for (int i = 0; i < 3; ++i)
    m.round({ true, false });
  EXPECT_EQ(q.ran_in_pass, 6);
}

TEST_F(Rcu_state_test, entering_idle_with_callbacks_queued_is_refused)
{
  Machine m(1);
  m.rcu.leave_idle(m.cpu(0));
  Probe p;
  m.rcu.enqueue(m.cpu(0), &p, note_pass);
  EXPECT_THROW(m.rcu.enter_idle(m.cpu(0)), Fake::Kernel_stop);
}

TEST_F(Rcu_state_test, a_cpu_that_goes_away_hands_its_callbacks_over_and_is_not_waited_for)
{
  Machine m(2);
  m.rcu.leave_idle(m.cpu(0));
  m.rcu.leave_idle(m.cpu(1));
  Probe mine, theirs;
  m.rcu.enqueue(m.cpu(0), &mine, note_pass);
  m.rcu.enqueue(m.cpu(1), &theirs, note_pass);
  m.round({ true, true });                 // both in the running batch
  m.round({ true, false });                // CPU 0 has reported, CPU 1 not

  m.rcu.hand_over(m.cpu(1), m.cpu(0));
  // Its report is no longer awaited: the batch completed, and the next one (which
  // CPU 1's callback had asked for) waits for CPU 0 only.
  EXPECT_EQ(m.rcu.completed_batch(), Rcu_state::Initial_batch + 1);
  EXPECT_EQ(m.rcu.waiting_cpus(), 1u);
  EXPECT_EQ(m.rcu.active_cpus(), 1u);
  EXPECT_EQ(m.cpu(0).queued(), 2u);
  EXPECT_EQ(m.cpu(1).queued(), 0u);

  for (int i = 0; i < 6; ++i)
    m.round({ true, false });
  EXPECT_EQ(mine.ran_in_pass, 3);
  EXPECT_NE(theirs.ran_in_pass, -1);       // waited for a batch of its own
  EXPECT_GT(theirs.ran_in_pass, 3);
  EXPECT_EQ(m.cpu(0).queued(), 0u);
}

TEST_F(Rcu_state_test, trace_records_print_kind_cpu_and_item)
{
  Tb_entry e = {};
  e.at<Mword>(36) = 2;
  e.at<uint8_t>(48) = Tb_entry_rcu::Call;
  e.at<Mword>(40) = 0x1234;
  char buf[80];
  Tb_entry_rcu::print(&e, buf, sizeof(buf));
  EXPECT_STREQ(buf, "rcu-call (cpu=2) item=0x00001234");
  e.at<uint8_t>(48) = Tb_entry_rcu::Callbacks;
  e.at<Mword>(40) = 0;
  Tb_entry_rcu::print(&e, buf, sizeof(buf));
  EXPECT_STREQ(buf, "rcu-process (cpu=2) item=0x00000000");
  e.at<uint8_t>(48) = Tb_entry_rcu::Idle;
  Tb_entry_rcu::print(&e, buf, sizeof(buf));
  EXPECT_STREQ(buf, "rcu-idle (cpu=2) item=0x00000000");
}

} // namespace
