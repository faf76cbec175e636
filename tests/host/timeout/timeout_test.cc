// The timeout wheel: wake-up order within a slot, slots shared across turns of the
// wheel, gaps longer than a turn, timeouts already due when set, removal, and what
// the expiry of the timeslice timeout does to the ready queue.
#include <string>
#include <vector>
#include "../sched/sched_fakes.h"
#include "core/sched/ready_queue.h"
#include "core/timeout/timeout.h"
#include "core/timeout/timeslice_timeout.h"

namespace {

std::string expired_log;

// Notes its name when it expires; optionally sets another timeout from its handler.
struct Named_timeout : Timeout
{
  char name;
  bool resched = false;
  Named_timeout *chain = nullptr;
  Unsigned64 chain_at = 0;

  explicit Named_timeout(char n) : name(n) {}
  ~Named_timeout() override { reset(); }

  bool expired() override
  {
    expired_log += name;
    if (chain)
      chain->set(chain_at, current_cpu());
    return resched;
  }
};

class Timeout_test : public Sched_test
{
protected:
  Timeout_queue &q = Timeout_queue::cpu(current_cpu());

  void SetUp() override
  {
    Sched_test::SetUp();
    expired_log.clear();
  }

  // The tick's expiry at now; returns what expired, in order.
  std::string tick(Unsigned64 now, bool *resched = nullptr)
  {
    expired_log.clear();
    bool r = q.do_timeouts(now);
    if (resched)
      *resched = r;
    return expired_log;
  }
};

TEST_F(Timeout_test, ExpiresInWakeupOrderAndLaterSetFirstOnTies)
{
  Named_timeout a('a'), b('b'), c('c'), d('d');
  c.set(6000, current_cpu());
  a.set(5000, current_cpu());
  d.set(7000, current_cpu());
  b.set(5000, current_cpu());      // same time as a, set later: runs first

  EXPECT_EQ(tick(4999), "");
  EXPECT_EQ(tick(5000), "ba");
  EXPECT_TRUE(c.is_set());
  EXPECT_EQ(tick(8000), "cd");
  for (Timeout *t : { &a, &b, &c, &d })
    {
      EXPECT_FALSE(t->is_set());
      EXPECT_TRUE(t->has_hit());
    }
}

TEST_F(Timeout_test, SlotSharedAcrossTurnsWaitsForItsTime)
{
  Named_timeout near('n'), far('f');
  far.set(1000 + 32768, current_cpu());     // one turn of the wheel later, same slot
  near.set(1000, current_cpu());
  ASSERT_EQ(Timeout_queue::slot_of(1000), Timeout_queue::slot_of(1000 + 32768));

  EXPECT_EQ(tick(2000), "n");
  EXPECT_TRUE(far.is_set());
  // The next turn passes the slot again before far is due.
  EXPECT_EQ(tick(16000), "");
  EXPECT_EQ(tick(32000), "");
  EXPECT_EQ(tick(33000), "");
  EXPECT_EQ(tick(33768), "f");
}

TEST_F(Timeout_test, GapOfMoreThanATurnVisitsEverySlotOnce)
{
  std::vector<Named_timeout *> all;
  for (int i = 0; i < 8; ++i)
    {
      all.push_back(new Named_timeout(char('0' + i)));
      all.back()->set(Unsigned64(i) * 4096 + 100, current_cpu());
    }
  Named_timeout later('L');
  later.set(200000, current_cpu());          // not yet due, in one of the slots

  EXPECT_EQ(tick(150000), "01234567");
  EXPECT_TRUE(later.is_set());
  EXPECT_EQ(q.old_time(), 150000u);
  for (Named_timeout *t : all)
    delete t;
}

TEST_F(Timeout_test, ExactlyEightSlotsAheadStillWalksFromTheLastOne)
{
  // last - first == 7: the ordinary walk, from the slot of the last processed time.
  Named_timeout a('a'), b('b');
  tick(4096 * 10);
  a.set(4096 * 10 + 5, current_cpu());
  b.set(4096 * 17 + 5, current_cpu());
  EXPECT_EQ(tick(4096 * 17 + 5), "ab");
}

TEST_F(Timeout_test, AlreadyDueWhenSetExpiresAtTheNextTick)
{
  tick(50000);                               // the wheel has walked up to 50 ms
  Named_timeout past('p');
  past.set(10000, current_cpu());            // its own slot is not among the next ones
  ASSERT_NE(Timeout_queue::slot_of(10000), Timeout_queue::slot_of(51000));
  EXPECT_EQ(tick(51000), "p");
}

TEST_F(Timeout_test, ResetRemovesFromAnyPlaceAndKeepsTheHitFlag)
{
  Named_timeout a('a'), b('b'), c('c'), d('d');
  for (Named_timeout *t : { &a, &b, &c, &d })
    t->set(5000 + Unsigned64(t->name - 'a'), current_cpu());

  b.reset();                                 // middle
  a.reset();                                 // head
  d.reset();                                 // tail
  d.reset();                                 // twice does no harm
  EXPECT_FALSE(a.is_set());
  EXPECT_EQ(tick(6000), "c");

  c.reset();                                 // after expiry: nothing to do, still hit
  EXPECT_TRUE(c.has_hit());
  EXPECT_FALSE(a.has_hit());

  // A removed timeout can be set again.
  a.set(7000, current_cpu());
  EXPECT_EQ(tick(7000), "a");
}

TEST_F(Timeout_test, TimeoutsSetByAnExpiryAreSeenInTheSamePass)
{
  Named_timeout first('1'), second('2'), later('3');
  first.chain = &second;
  first.chain_at = 5500;                     // due already, same slot
  second.chain = &later;
  second.chain_at = 9000;                    // due later: stays
  first.set(5000, current_cpu());
  EXPECT_EQ(tick(6000), "12");
  EXPECT_TRUE(later.is_set());
}

TEST_F(Timeout_test, RescheduleRequestsAreCollected)
{
  Named_timeout a('a'), b('b'), c('c');
  b.resched = true;
  a.set(1000, current_cpu());
  b.set(1100, current_cpu());
  c.set(9000, current_cpu());
  bool resched = false;
  EXPECT_EQ(tick(2000, &resched), "ab");
  EXPECT_TRUE(resched);
  EXPECT_EQ(tick(9000, &resched), "c");
  EXPECT_FALSE(resched);
}

TEST_F(Timeout_test, SetChecksItsPreconditions)
{
  Named_timeout a('a');
  a.set(1000, current_cpu());
  try { a.set(2000, current_cpu()); ADD_FAILURE(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: !is_set()"); }
  a.reset();

  try { a.set(2000, Cpu_number(1)); ADD_FAILURE(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: cpu == current_cpu()"); }

  Fake::cpu.irqs_off = false;
  try { a.set(2000, current_cpu()); ADD_FAILURE(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: cpu_lock.test()"); }
  EXPECT_FALSE(a.is_set());
}

TEST_F(Timeout_test, AnOwnerlessTimeoutEntersTheDebugger)
{
  Timeout t;
  t.set(1000, current_cpu());
  expired_log.clear();
  EXPECT_FALSE(q.do_timeouts(1000));
  ASSERT_EQ(Sched_fake::debugger_entries.size(), 1u);
  EXPECT_EQ(Sched_fake::debugger_entries[0], "Wakeup List Terminator reached");
}

TEST_F(Timeout_test, TimesliceExpiryRotatesTheChargedSchedulingContext)
{
  Ready_queue &rq = Sched_context::rq.current();
  Sched_context a, b, c;
  for (Sched_context *s : { &a, &b, &c })
    {
      s->set_prio(5);
      rq.enqueue(s, false);
    }
  a.set_quantum(4000);
  a.set_left(2500);

  Fake::now_us = 10000;
  rq.switch_sched(&a);                       // a runs for the 2.5 ms it has left
  Timeslice_timeout &tt = Timeslice_timeout::cpu(current_cpu());
  EXPECT_TRUE(tt.is_set());

  bool resched = true;
  tick(12499, &resched);
  EXPECT_FALSE(resched);
  EXPECT_EQ(rq.current(), &a);

  tick(12500, &resched);
  EXPECT_TRUE(resched);
  EXPECT_FALSE(tt.is_set());
  EXPECT_EQ(rq.current(), nullptr);
  EXPECT_EQ(a.left(), 4000);                 // the next slice is a whole one
  EXPECT_EQ(rq.next_to_run(), &b);           // behind its equals
  rq.dequeue(&b);
  EXPECT_EQ(rq.next_to_run(), &c);
  rq.dequeue(&c);
  EXPECT_EQ(rq.next_to_run(), &a);
  rq.dequeue(&a);
}

TEST_F(Timeout_test, TimesliceExpiryWithNobodyChargedOnlyAsksForAReschedule)
{
  EXPECT_TRUE(Timeslice_timeout::cpu(current_cpu()).expired());
  EXPECT_TRUE(Sched_context::rq.current().empty());
}

} // namespace
