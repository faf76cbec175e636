// The semaphore against stand-in threads and a recording chip: count and mask
// rules of the up handlers, Down's wait in priority order with its timeout and
// cancel, and what waiters and late callers see when the semaphore goes away.
#include <gtest/gtest.h>
#include "../objects/object_fakes.h"
#include "fakes/fakes.h"
#include "irq_env.h"
#include "objects/irq/semaphore.h"
#include "platform/irq/irq_chip_soft.h"

namespace {

using Sem = Semaphore_t<Test_env>;
using Calls = std::vector<std::string>;

struct Test_quota : Memory_quota
{
  Test_quota() : Memory_quota(nullptr, 4096) {}
  void release() override {}
};

enum : Mword { Zero_timeout = 0x400 };
Mword const Rel_timeout_1ms = qb_timeout_from_us(1000);

class Semaphore_test : public ::testing::Test
{
public:
  Test_quota quota;
  Log_chip chip;
  Fake_thread low{ "low", 10 }, high{ "high", 20 };
  Sem *sem = nullptr;

  void SetUp() override
  {
    Fake::reset();
    Fake_obj::reset();
    Irq_chip_soft::construct_global();
    world = Irq_world();
    world.current = &low;
    sem = Sem::create(&quota);
    ASSERT_TRUE(sem);
  }

  void TearDown() override
  {
    if (sem)
      {
        destroy();
        EXPECT_TRUE(sem->put());
        delete static_cast<Kobject *>(sem);
      }
    EXPECT_EQ(world.live_objs, 0);
    EXPECT_EQ(quota.current(), 0u);
  }

  void destroy()
  {
    sem->existence_lock()->invalidate();
    Kobject *reap = nullptr;
    Kobject **tail = &reap;
    sem->destroy(tail);
  }

  void up()
  {
    bool was = Fake::cpu.irqs_off;
    Fake::cpu.irqs_off = true;
    sem->hit();
    Fake::cpu.irqs_off = was;
  }

  // Down by t with the given receive timeout.
  qb_msg_tag_t down(Fake_thread *t, Mword timeout = 0)
  {
    world.current = t;
    return sem->down(t, timeout, &t->utcb);
  }
};

TEST_F(Semaphore_test, up_then_down_and_a_zero_timeout_leaves_no_waiter)
{
  up();
  EXPECT_EQ(sem->count(), 1);
  EXPECT_EQ(down(&low).raw, 0u);
  EXPECT_EQ(sem->count(), 0);

  qb_msg_tag_t r = down(&low, Zero_timeout);
  EXPECT_EQ(r.raw, Mword(QB_MSG_TAG_ERROR));
  EXPECT_EQ(low.utcb.error, Mword(QB_IPC_RETIMEOUT));
  EXPECT_TRUE(sem->waiters()->empty());
  EXPECT_FALSE(low.in_sender_list());
  EXPECT_EQ(low.state, Mword(Thread_ready));
}

TEST_F(Semaphore_test, up_hands_the_unit_to_the_highest_priority_waiter)
{
  // low and high are both blocked (queued as Down queues them); one up readies
  // only high and leaves the count at 0.
  for (Fake_thread *t : { &low, &high })
    {
      t->set_wait_queue(const_cast<Prio_list *>(sem->waiters()));
      t->sender_enqueue(const_cast<Prio_list *>(sem->waiters()), t->prio);
    }
  up();
  EXPECT_EQ(world.events, (std::vector<std::string>{ "activate high" }));
  EXPECT_EQ(sem->count(), 0);
  EXPECT_FALSE(high.in_sender_list());
  EXPECT_TRUE(low.in_sender_list());
  up();
  EXPECT_FALSE(low.in_sender_list());
}

TEST_F(Semaphore_test, edge_line_is_masked_while_two_units_pend)
{
  sem->set_binding(&chip, 3);
  EXPECT_TRUE(sem->enabled());
  up();
  up();
  EXPECT_EQ(sem->count(), 2);
  EXPECT_EQ(chip.calls, (Calls{ "ack", "mask_and_ack" }));
  EXPECT_FALSE(sem->enabled());

  up();
  sem->unmask_op();   // units pending: stays masked
  EXPECT_FALSE(sem->enabled());
  EXPECT_EQ(down(&low).raw, 0u);
  EXPECT_FALSE(sem->enabled());
  EXPECT_EQ(down(&low).raw, 0u);   // leaves one: unmasks
  EXPECT_TRUE(sem->enabled());
  EXPECT_EQ(chip.calls.back(), "unmask");
}

TEST_F(Semaphore_test, level_up_always_masks_until_op_4_at_no_units)
{
  sem->set_binding(&chip, 3);
  sem->switch_mode(false);
  up();
  EXPECT_EQ(chip.calls, (Calls{ "mask_and_ack" }));
  sem->unmask_op();   // a unit pends: stays masked
  EXPECT_FALSE(sem->enabled());
  EXPECT_EQ(down(&low).raw, 0u);
  EXPECT_FALSE(sem->enabled());   // only op 4 unmasks a level line
  sem->unmask_op();
  EXPECT_TRUE(sem->enabled());
  EXPECT_EQ(chip.calls.back(), "unmask");
}

struct Wake_case
{
  char const *what;
  std::function<void(Semaphore_test *)> while_asleep;
  Mword tag;
  Mword error;
};

TEST_F(Semaphore_test, a_blocked_down_ends_by_up_timeout_cancel_or_destroy)
{
  Fake::now_us = 1000;
  Wake_case const cases[] = {
    { "up", [](Semaphore_test *t) { t->up(); }, 0, 0 },
    { "timeout", [](Semaphore_test *t) { t->low.state |= Thread_timeout | Thread_ready; (void)t; }, QB_MSG_TAG_ERROR,
      QB_IPC_RETIMEOUT },
    { "cancel", [](Semaphore_test *t) { t->low.state |= Thread_cancel | Thread_ready; (void)t; }, QB_MSG_TAG_ERROR,
      QB_IPC_RECANCELED },
    // The timeout fired, but an up took the waiter first: the up wins.
    { "up, then timeout", [](Semaphore_test *t) { t->up(); t->low.state |= Thread_timeout; }, 0, 0 },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      world.while_asleep = [this, &c] {
        EXPECT_TRUE(low.in_sender_list());
        EXPECT_EQ(low.state & (Thread_ready | Thread_send_wait), Mword(Thread_send_wait));
        c.while_asleep(this);
      };
      world.armed.clear();
      qb_msg_tag_t r = down(&low, Rel_timeout_1ms);
      EXPECT_EQ(r.raw, c.tag);
      EXPECT_EQ(low.utcb.error, c.error);
      EXPECT_EQ(world.armed, (std::vector<Unsigned64>{ 2000 }));
      EXPECT_FALSE(low.in_sender_list());
      EXPECT_EQ(low.state, Mword(Thread_ready));
      EXPECT_EQ(sem->count(), 0);
    }
}

TEST_F(Semaphore_test, destroy_wakes_waiters_with_error_4)
{
  world.while_asleep = [this] { destroy(); };
  qb_msg_tag_t r = down(&low);
  EXPECT_EQ(r.raw, Mword(QB_MSG_TAG_ERROR));
  EXPECT_EQ(low.utcb.error, Mword(QB_IPC_ENOT_EXISTENT));
  EXPECT_TRUE(sem->waiters()->empty());
  EXPECT_TRUE(sem->put());
  delete static_cast<Kobject *>(sem);
  sem = nullptr;
}

TEST_F(Semaphore_test, down_at_zero_on_a_dying_semaphore_fails_at_once)
{
  sem->existence_lock()->invalidate();
  qb_msg_tag_t r = down(&low);
  EXPECT_EQ(r.raw, Mword(QB_MSG_TAG_ERROR));
  EXPECT_EQ(low.utcb.error, Mword(QB_IPC_ENOT_EXISTENT));
  EXPECT_EQ(world.sleeps, 0u);
  EXPECT_TRUE(sem->waiters()->empty());
}

TEST_F(Semaphore_test, protocol_answers)
{
  struct Case
  {
    char const *what;
    int label;
    unsigned words;
    Mword op, rights, obj_ref;
    Mword tag;             // the caller's tag afterwards
    char const *event;     // the receive phase, or null
  } const cases[] = {
    { "down without S", -20, 1, 0, QB_CAP_RIGHT_W, QB_OP_SEND | QB_OP_RECEIVE, qb_msg_tag(-1, 0, 0, 0).raw, nullptr },
    { "other op", -20, 1, 1, QB_CAP_RIGHTS_WS, QB_OP_SEND | QB_OP_RECEIVE, qb_msg_tag(-38, 0, 0, 0).raw, nullptr },
    { "other label", -18, 1, 0, QB_CAP_RIGHTS_WS, QB_OP_SEND | QB_OP_RECEIVE, qb_msg_tag(-39, 0, 0, 0).raw, nullptr },
    { "no words", -20, 0, 0, QB_CAP_RIGHTS_WS, QB_OP_SEND | QB_OP_RECEIVE, qb_msg_tag(-22, 0, 0, 0).raw, nullptr },
    { "send-only error", -20, 1, 1, QB_CAP_RIGHTS_WS, QB_OP_SEND, qb_msg_tag(-20, 1, 0, 0).raw, nullptr },
    { "trigger, receive", -1, 0, 0, 0, QB_OP_SEND | QB_OP_RECEIVE, qb_msg_tag(-1, 0, 0, 0).raw, "receive self" },
    { "unmask, open wait", -1, 1, 4, 0, QB_OP_SEND | QB_OP_RECEIVE | QB_OP_OPEN_WAIT, qb_msg_tag(-1, 1, 0, 0).raw,
      "receive open" },
    { "down, send only", -20, 1, 0, QB_CAP_RIGHTS_WS, QB_OP_SEND, qb_msg_tag(-20, 1, 0, 0).raw, nullptr },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      world.events.clear();
      qb_utcb_t u = {};
      u.mr[0] = c.op;
      Syscall_frame f = {};
      f.tag = qb_msg_tag(c.label, c.words, 0, 0).raw;
      sem->invoke(c.obj_ref, c.rights, &f, &u);
      EXPECT_EQ(f.tag, c.tag);
      if (c.event)
        {
          EXPECT_EQ(world.events, (std::vector<std::string>{ c.event }));
        }
    }
  // The trigger gave a unit; the send-only Down took it.
  EXPECT_EQ(sem->count(), 0);
}

} // namespace
