// The ready queue's order rules: who runs next after each kind of insertion and
// removal, the highest-priority lookup across bitmap words, the rotation at the end
// of a slice, the preemption decision, and the time left kept across switches.
#include <map>
#include <string>
#include <vector>
#include "sched_fakes.h"
#include "core/sched/ready_queue.h"
#include "core/timeout/timeslice_timeout.h"

namespace {

class Ready_queue_test : public Sched_test
{
protected:
  Ready_queue &rq = Sched_context::rq.current();
  std::map<char, Sched_context> sc;

  Sched_context *make(char name, unsigned prio)
  {
    Sched_context *s = &sc[name];
    s->set_prio(prio);
    return s;
  }

  char name_of(Sched_context const *s)
  {
    for (auto &[n, v] : sc)
      if (&v == s)
        return n;
    return '?';
  }

  // The run order: who next_to_run names, one after the other, emptying the queue.
  std::string drain()
  {
    std::string order;
    while (!rq.empty())
      {
        Sched_context *n = rq.next_to_run();
        order += name_of(n);
        rq.dequeue(n);
        if (order.size() > 20)
          break;
      }
    return order;
  }
};

// One step of a case: '+' tail, '^' head, '-' out, 'x' end of the current slice,
// 'c' make it the current one.
struct Step { char op; char name; unsigned prio; };

struct Order_case
{
  char const *what;
  std::vector<Step> steps;
  Mword highest;          // prio_highest after the steps
  char const *order;      // then the run order
};

Order_case const order_cases[] = {
  { "tail insertions run in arrival order",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'+', 'C', 5} }, 5, "ABC" },
  { "a head insertion runs first among its equals",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'^', 'C', 5} }, 5, "CAB" },
  { "a head insertion into an empty list",
    { {'^', 'A', 5}, {'+', 'B', 5} }, 5, "AB" },
  { "higher priority first, whatever the order",
    { {'+', 'A', 5}, {'+', 'B', 200}, {'^', 'C', 40} }, 200, "BCA" },
  { "queueing twice changes nothing",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'^', 'A', 5}, {'+', 'A', 5} }, 5, "AB" },
  { "removing the head: the next one is head",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'+', 'C', 5}, {'-', 'A', 0} }, 5, "BC" },
  { "removing from the middle keeps the ring",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'+', 'C', 5}, {'-', 'B', 0} }, 5, "AC" },
  { "removing the last one",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'+', 'C', 5}, {'-', 'C', 0} }, 5, "AB" },
  { "removing one that is not queued changes nothing",
    { {'+', 'A', 5}, {'-', 'B', 0} }, 5, "A" },
  { "highest after removal, same bitmap word",
    { {'+', 'A', 3}, {'+', 'B', 17}, {'-', 'B', 0} }, 3, "A" },
  { "highest after removal, a lower group",
    { {'+', 'A', 31}, {'+', 'B', 32}, {'+', 'C', 255}, {'-', 'C', 0} }, 32, "BA" },
  { "highest after removal, across several groups",
    { {'+', 'A', 1}, {'+', 'B', 64}, {'+', 'C', 191}, {'-', 'C', 0}, {'-', 'B', 0} }, 1, "A" },
  { "a removal in a lower list keeps the highest",
    { {'+', 'A', 100}, {'+', 'B', 7}, {'-', 'B', 0} }, 100, "A" },
  { "only the idle level: highest is 0 and idle runs",
    { {'+', 'I', 0}, {'+', 'A', 9}, {'-', 'A', 0} }, 0, "I" },
  { "used-up slice goes behind its equals",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'+', 'C', 5}, {'c', 'A', 0}, {'x', 0, 0} }, 5, "BCA" },
  { "used-up slice of one that is not queued: enqueued at the tail",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'c', 'C', 5}, {'x', 0, 0} }, 5, "ABC" },
  { "used-up slice alone in its list",
    { {'+', 'A', 5}, {'c', 'A', 0}, {'x', 0, 0} }, 5, "A" },
  { "slice end with nobody charged changes nothing",
    { {'+', 'A', 5}, {'+', 'B', 5}, {'x', 0, 0} }, 5, "AB" },
};

TEST_F(Ready_queue_test, OrderRules)
{
  for (Order_case const &c : order_cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      sc.clear();
      for (Step const &s : c.steps)
        {
          Sched_context *x = s.name ? (sc.count(s.name) ? &sc[s.name] : make(s.name, s.prio)) : nullptr;
          switch (s.op)
            {
            case '+': rq.enqueue(x, false); break;
            case '^': rq.enqueue(x, true); break;
            case '-': rq.dequeue(x); break;
            case 'c': rq.switch_sched(x); break;
            case 'x': EXPECT_TRUE(rq.end_timeslice()); EXPECT_EQ(rq.current(), nullptr); break;
            }
        }
      EXPECT_EQ(rq.prio_highest(), c.highest);
      EXPECT_EQ(drain(), c.order);
      EXPECT_EQ(rq.prio_highest(), 0u);
    }
}

TEST_F(Ready_queue_test, EndOfSliceRefillsTheQuantum)
{
  Sched_context *a = make('A', 5);
  a->set_quantum(3000);
  a->set_left(120);
  rq.enqueue(a, true);
  rq.switch_sched(a);
  rq.end_timeslice();
  EXPECT_EQ(a->left(), 3000);
}

TEST_F(Ready_queue_test, EmptyQueueIsFatal)
{
  EXPECT_THROW({
    try { rq.next_to_run(); }
    catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: next_to_run"); throw; }
  }, Fake::Kernel_stop);
}

TEST_F(Ready_queue_test, QueueOperationsNeedTheCpuLock)
{
  Sched_context *a = make('A', 5);
  Fake::cpu.irqs_off = false;
  for (auto op : { +[](Ready_queue &q, Sched_context *s) { q.enqueue(s, false); },
                   +[](Ready_queue &q, Sched_context *s) { q.dequeue(s); },
                   +[](Ready_queue &q, Sched_context *s) { q.switch_sched(s); } })
    {
      try { op(rq, a); ADD_FAILURE() << "no assertion"; }
      catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: cpu_lock.test()"); }
    }
  EXPECT_FALSE(a->queued());
}

// Preemption: cs is the CPU's charged scheduling context, crs the running context's.
struct Deblock_case { int cs; int crs; bool cs_is_woken; unsigned woken; bool preempts; };

Deblock_case const deblock_cases[] = {
  // -1: none
  { -1, -1, false, 5, true },     // nothing runs
  { 5, 5, false, 5, true },       // equal priority preempts
  { 6, -1, false, 5, false },     // higher current keeps the CPU
  { -1, 6, false, 5, false },     // higher running context keeps the CPU
  { 4, 6, false, 5, false },      // either one above is enough
  { 6, 4, false, 5, false },
  { 4, 4, false, 5, true },       // both below
  { 5, 4, true, 5, true },        // the charged one is the woken one itself
  { 0, 0, false, 0, true },       // idle wakes against idle
};

TEST_F(Ready_queue_test, PreemptionDecision)
{
  for (Deblock_case const &c : deblock_cases)
    {
      SCOPED_TRACE(testing::Message() << "cs " << c.cs << " crs " << c.crs << " woken " << c.woken);
      SetUp();
      sc.clear();
      Sched_context *woken = make('W', c.woken);
      if (c.cs >= 0)
        {
          // The woken one charged with another priority: only its identity matters.
          Sched_context *cs = c.cs_is_woken ? woken : make('C', unsigned(c.cs));
          rq.switch_sched(cs);
        }
      Sched_context *crs = c.crs >= 0 ? make('R', unsigned(c.crs)) : nullptr;
      EXPECT_EQ(woken->deblock(rq, crs), c.preempts);
    }
}

TEST_F(Ready_queue_test, WakeQueuesAtTheHeadAndReportsPreemption)
{
  Sched_context *a = make('A', 5), *b = make('B', 5), *w = make('W', 5), *r = make('R', 5);
  rq.enqueue(a, false);
  rq.enqueue(b, false);
  rq.switch_sched(r);
  EXPECT_TRUE(rq.wake(w, r));            // same priority as the running one
  EXPECT_EQ(drain(), "WAB");

  Sched_context *hi = make('H', 9);
  rq.switch_sched(hi);
  rq.enqueue(a, false);
  EXPECT_FALSE(rq.wake(w, hi));
  EXPECT_EQ(drain(), "WA");
}

TEST_F(Ready_queue_test, ActivateWaitsAtTheHeadOrIsChargedAtOnce)
{
  Sched_context *run = make('R', 5), *a = make('A', 4), *b = make('B', 4), *c = make('C', 6);
  Timeslice_timeout &tt = Timeslice_timeout::cpu(current_cpu());
  rq.switch_sched(run);
  rq.enqueue(a, false);

  // Below the running one: first among its equals, nothing charged to it.
  EXPECT_FALSE(rq.activate(b, run));
  EXPECT_EQ(rq.current(), run);
  EXPECT_TRUE(b->queued());

  // Above: charged from now on, and not queued: the caller switches to it directly.
  Fake::now_us = 2000;
  EXPECT_TRUE(rq.activate(c, run));
  EXPECT_EQ(rq.current(), c);
  EXPECT_FALSE(c->queued());
  EXPECT_EQ(tt.wakeup(), 12000u);

  // Already charged: its slice goes on as programmed.
  Fake::now_us = 5000;
  EXPECT_TRUE(rq.activate(c, run));
  EXPECT_EQ(tt.wakeup(), 12000u);
  EXPECT_EQ(drain(), "BA");
}

TEST_F(Ready_queue_test, ReplaceMovesTheQueueEntryToTheNewSchedulingContext)
{
  Sched_context *own = make('O', 5), *lent = make('L', 5), *x = make('X', 5);
  rq.enqueue(own, false);
  rq.enqueue(x, false);
  rq.switch_sched(own);
  rq.replace(own, lent);
  EXPECT_EQ(rq.current(), nullptr);
  EXPECT_FALSE(own->queued());
  EXPECT_EQ(drain(), "XL");

  // When another one is charged, it stays charged.
  rq.switch_sched(x);
  rq.replace(lent, own);
  EXPECT_EQ(rq.current(), x);
}

// The time left of a slice across switches, with the clock in microseconds.
TEST_F(Ready_queue_test, TimeLeftIsKeptAcrossSwitches)
{
  Sched_context *a = make('A', 5), *b = make('B', 5);
  Timeslice_timeout &tt = Timeslice_timeout::cpu(current_cpu());

  Fake::now_us = 100000;
  rq.switch_sched(a);
  EXPECT_TRUE(tt.is_set());
  EXPECT_EQ(tt.wakeup(), 110000u);
  EXPECT_EQ(rq.current(), a);

  Fake::now_us = 103000;                 // preempted with 7 ms left
  rq.switch_sched(b);
  EXPECT_EQ(a->left(), 7000);
  EXPECT_EQ(tt.wakeup(), 113000u);

  Fake::now_us = 104000;                 // a resumes with what it had left
  rq.switch_sched(a);
  EXPECT_EQ(b->left(), 9000);
  EXPECT_EQ(tt.wakeup(), 111000u);
}

TEST_F(Ready_queue_test, SliceThatRanOutOrNeverStartedStoresTheFullQuantum)
{
  Sched_context *a = make('A', 5), *b = make('B', 5);
  a->set_quantum(4000);
  Timeslice_timeout &tt = Timeslice_timeout::cpu(current_cpu());

  Fake::now_us = 1000;
  rq.switch_sched(a);                    // left 10000 from construction
  Fake::now_us = 11000;                  // exactly at the end
  rq.switch_sched(b);
  EXPECT_EQ(a->left(), 4000);

  Fake::now_us = 50000;                  // long past the end
  rq.switch_sched(a);
  EXPECT_EQ(b->left(), 10000);

  // A charged one whose timeout was never programmed (this CPU's timeout fresh).
  a->set_left(1234);
  Timeout_queue::init_boot_cpu();
  Timeslice_timeout::init_boot_cpu();
  EXPECT_FALSE(tt.is_set());
  rq.switch_sched(b);
  EXPECT_EQ(a->left(), 4000);
}

TEST_F(Ready_queue_test, SwitchToNothingIsFatal)
{
  try { rq.switch_sched(nullptr); ADD_FAILURE(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: sched"); }
}

} // namespace
