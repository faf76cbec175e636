#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/drq/pending_state.h"
#include "core/drq/queue.h"
#include "fakes/fakes.h"

namespace {

std::string stop_text(void (*f)())
{
  try { f(); }
  catch (Fake::Kernel_stop const &e) { return e.what(); }
  return "";
}

std::vector<Queue_item *> drain(Queue &q)
{
  std::vector<Queue_item *> out;
  Queue_guard g(q);
  while (Queue_item *i = q.first())
    {
      EXPECT_TRUE(q.dequeue(i));
      out.push_back(i);
    }
  return out;
}

struct Queue_test : ::testing::Test
{
  void SetUp() override { Fake::reset(); }
};

TEST_F(Queue_test, keeps_fifo_order_and_unlinks_any_item)
{
  Queue q;
  Queue_item a, b, c, d;
  {
    Queue_guard g(q);
    EXPECT_TRUE(q.enqueue(&a));
    EXPECT_FALSE(q.enqueue(&b));
    EXPECT_FALSE(q.enqueue(&c));
    EXPECT_FALSE(q.enqueue(&d));
    EXPECT_TRUE(q.dequeue(&c));     // middle
    EXPECT_TRUE(q.dequeue(&a));     // head
  }
  EXPECT_FALSE(a.queued());
  EXPECT_TRUE(b.queued());
  EXPECT_EQ(b.queue(), &q);
  {
    Queue_guard g(q);
    q.enqueue(&a);                  // again, now at the tail
  }
  EXPECT_EQ(drain(q), (std::vector<Queue_item *>{ &b, &d, &a }));
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(c.queue(), nullptr);
}

TEST_F(Queue_test, lock_bit_stays_in_the_head_word_while_items_change)
{
  Queue q;
  Queue_item a, b;
  Proc::Status s = q.lock();
  EXPECT_TRUE(Fake::cpu.irqs_off);
  q.enqueue(&a);
  q.enqueue(&b);
  q.dequeue(&a);
  EXPECT_TRUE(q.is_locked());
  EXPECT_EQ(q.first(), &b);
  q.unlock(s);
  EXPECT_FALSE(q.is_locked());
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_EQ(q.first(), &b);
}

TEST_F(Queue_test, misuse_stops_the_kernel)
{
  EXPECT_EQ(stop_text([] {
              Queue q;
              Queue_item a;
              q.enqueue(&a);
            }), "Assertion failed: _m.head().test()");
  EXPECT_EQ(stop_text([] {
              Queue q;
              Queue_item a;
              Queue_guard g(q);
              q.enqueue(&a);
              q.enqueue(&a);
            }), "Assertion failed: i && !i->queued()");
  EXPECT_EQ(stop_text([] {
              Queue q;
              Queue_item a;
              Queue_guard g(q);
              q.dequeue(&a);
            }), "Assertion failed: i->queued()");
}

TEST_F(Queue_test, dequeue_refuses_an_item_of_another_queue)
{
  Queue q, other;
  Queue_item a;
  {
    Queue_guard g(other);
    other.enqueue(&a);
  }
  {
    Queue_guard g(q);
    EXPECT_FALSE(q.dequeue(&a));
  }
  EXPECT_TRUE(a.queued());
  EXPECT_EQ(drain(other).size(), 1u);
}

// Posting merges into the change already waiting: the later word about a bit wins.
TEST(Pending_state_test, merges_posted_changes)
{
  struct Post { Mword add, del; };
  struct Case { std::vector<Post> posts; Mword add, del; Mword before, after; };
  Case const cases[] = {
    { { { 0x1, 0 } }, 0x1, 0, 0x200, 0x201 },
    { { { 0x1, 0 }, { 0, 0x1 } }, 0, 0x1, 0x1, 0 },
    { { { 0, 0x1 }, { 0x1, 0 } }, 0x1, 0, 0, 0x1 },
    { { { 0x3, 0 }, { 0, 0x2 } }, 0x1, 0x2, 0x2, 0x1 },
    { { { 0, 0x8 }, { 0, 0x10 } }, 0, 0x18, 0x19, 0x1 },
    { { { 0x1, 0x100 } }, 0x1, 0x100, 0x108, 0x9 },
  };
  for (Case const &c : cases)
    {
      Pending_state p;
      EXPECT_FALSE(p.posted());
      for (Post const &post : c.posts)
        p.post(post.add, post.del);
      EXPECT_EQ(p.add_mask(), c.add);
      EXPECT_EQ(p.del_mask(), c.del);
      Mword add, del;
      ASSERT_TRUE(p.take(&add, &del));
      EXPECT_EQ((c.before & ~del) | add, c.after);
      EXPECT_FALSE(p.posted());
      EXPECT_FALSE(p.take(&add, &del));
    }
}

} // namespace
