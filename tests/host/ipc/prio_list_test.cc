// Sender list order: highest priority first, first come first served within a
// priority; removal from any position; the walk cursor moving on when its element
// leaves.
#include <vector>
#include "ipc_fixture.h"

namespace {

using Prio_list_test = Ipc_test;

struct Order_case
{
  char const *queued;
  char const *order;
};

TEST_F(Prio_list_test, orders_by_priority_then_arrival)
{
  Order_case const cases[] = {
    {"a5 b9 c5 d9", "bdac"},                 // 9 first, each group oldest first
    {"a1 b2 c3 d4", "dcba"},                 // every new group goes to the front
    {"a4 b3 c2 d1", "abcd"},                 // every new group goes to the end
    {"a7 b7 c7 d7", "abcd"},                 // one group: plain FIFO
    {"a0 b255 c0 d255", "bdac"},             // the extremes
    {"a5 b9 c1 d7 e9 f5 g1 h7", "bedhafcg"}, // new members join groups in the middle
    {"a3", "a"},
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.queued);
      list = Prio_list();
      senders.clear();
      enqueue_all(c.queued);
      EXPECT_EQ(walk(), c.order);
      EXPECT_EQ(drain(), c.order);
      EXPECT_TRUE(list.empty());
    }
}

struct Remove_case
{
  char const *queued;
  char const *removed;   // in this order
  char const *left;
};

TEST_F(Prio_list_test, removes_from_any_position)
{
  // The order left behind must also drain cleanly from the front.
  Remove_case const cases[] = {
    {"a5 b5 c5 d3", "a", "bcd"},             // head of a group of three: b takes its place
    {"x9 a5 b5 c5 d3", "a", "xbcd"},         // ... also behind a higher group
    {"a5 b5 c5 d3", "b", "acd"},             // a middle member
    {"a5 b5 c5 d3", "c", "abd"},             // the last member
    {"a9 b5 c3", "b", "ac"},                 // a lone group in the middle
    {"a9 b5 c3", "a", "bc"},                 // the first group
    {"a9 b5 c3", "c", "ab"},                 // the last group
    {"a7", "a", ""},
    // Removing the group behind a changed head goes through that group's back
    // link, which must name the new head's forward link.
    {"a9 b5 c5 d3", "bd", "ac"},             // behind a promoted head
    {"a9 b5 c3", "bc", "a"},                 // behind a relinked lone-head removal
    {"a9 c3 b5", "c", "ab"},                 // behind a group inserted in the middle
    {"c3 a9", "c", "a"},                     // behind a group inserted at the front
    {"a9 b5 c5 d3", "ba", "cd"},             // the promoted head's own back link
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(std::string(c.queued) + " without " + c.removed);
      list = Prio_list();
      senders.clear();
      enqueue_all(c.queued);
      for (char const *r = c.removed; *r; ++r)
        {
          s(*r)->sender_dequeue(&list);
          EXPECT_FALSE(s(*r)->in_sender_list());
        }
      EXPECT_EQ(walk(), c.left);
      EXPECT_EQ(drain(), c.left);
    }
}

TEST_F(Prio_list_test, promoted_head_keeps_group_place_for_later_arrivals)
{
  enqueue_all("x9 a5 b5 c5 y1");
  s('a')->sender_dequeue(&list);
  // New arrivals must still find the 5 group and the lower and higher groups.
  enqueue_all("d5 z9 w1 v5");
  EXPECT_EQ(walk(), "xzbcdvyw");
  EXPECT_EQ(drain(), "xzbcdvyw");
}

TEST_F(Prio_list_test, removing_a_sender_in_no_list_changes_nothing)
{
  enqueue_all("a5 b9");
  s('c')->sender_dequeue(&list);
  s('a')->sender_dequeue(&list);
  s('a')->sender_dequeue(&list);
  EXPECT_EQ(walk(), "b");
}

TEST_F(Prio_list_test, a_dequeued_sender_can_queue_again_at_another_priority)
{
  enqueue_all("a5 b5 c3");
  s('a')->sender_dequeue(&list);
  s('a')->sender_enqueue(&list, 4);
  EXPECT_EQ(walk(), "bac");
  EXPECT_EQ(s('a')->prio(), 4u);
}

struct Cursor_case
{
  char const *queued;
  char cursor;
  char removed;
  char moves_to;   // '-': end of the list
};

TEST_F(Prio_list_test, cursor_moves_on_in_walk_order)
{
  Cursor_case const cases[] = {
    {"a5 b5 c5 d3", 'a', 'a', 'b'},   // group head with members: the next member
    {"a5 b5 c5 d3", 'b', 'b', 'c'},   // a member with members after it
    {"a5 b5 c5 d3", 'c', 'c', 'd'},   // the group's last member: next group's head
    {"a9 b5", 'a', 'a', 'b'},         // a lone head: next group's head
    {"a9 b5 c5", 'c', 'c', '-'},      // the last of the last group
    {"a9", 'a', 'a', '-'},
    {"a5 b5 c3", 'b', 'a', 'b'},      // another element leaves: the cursor stays
    {"a5 b5 c3", 'c', 'b', 'c'},
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(std::string(c.queued) + " cursor " + c.cursor + " without " + c.removed);
      list = Prio_list();
      senders.clear();
      enqueue_all(c.queued);
      list.set_cursor(s(c.cursor));
      s(c.removed)->sender_dequeue(&list);
      EXPECT_EQ(name_of(list.cursor()), c.moves_to);
    }
}

TEST_F(Prio_list_test, cursor_walk_survives_senders_leaving)
{
  // A label walk that opens interrupts between steps: before each step the
  // element under the cursor or the next one may leave. Every sender still in the
  // list when the walk reaches its place is visited exactly once, in order.
  enqueue_all("a9 b9 c5 d5 e5 f3 g1 h1");
  std::string visited;
  list.set_cursor(list.first());
  int steps = 0;
  while (Prio_list_elem *e = list.cursor())
    {
      ASSERT_LT(++steps, 20) << "walk stuck at " << name_of(e);
      ASSERT_TRUE(e->in_list()) << "cursor left on " << name_of(e);
      char n = name_of(e);
      if (n == 'b' || n == 'f')                 // the one under the cursor leaves
        {
          s(n)->sender_dequeue(&list);
          continue;
        }
      if (n == 'c')                             // one further on leaves
        s('d')->sender_dequeue(&list);
      visited += n;
      list.set_cursor(Prio_list::next_in_order(e));
    }
  EXPECT_EQ(visited, "acegh");
  EXPECT_EQ(walk(), "acegh");
}

TEST_F(Prio_list_test, enqueue_refuses_a_queued_sender_and_too_high_a_priority)
{
  enqueue_all("a5");
  try { s('a')->sender_enqueue(&list, 7); FAIL(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: !in_sender_list()"); }

  try { s('b')->sender_enqueue(&list, 256); FAIL(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: prio < 256"); }

  // A wider value must not wrap into the 16-bit priority either.
  try { s('b')->sender_enqueue(&list, 0x10005); FAIL(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: prio < 256"); }

  Fake::cpu.irqs_off = false;
  s('b')->sender_enqueue(&list, 255);
  EXPECT_EQ(walk(), "ba");
  EXPECT_EQ(s('a')->prio(), 5u);
}

TEST_F(Prio_list_test, updates_leave_the_callers_interrupt_state)
{
  for (bool off : {false, true})
    {
      Fake::cpu.irqs_off = off;
      s('a')->sender_enqueue(&list, 3);
      EXPECT_EQ(Fake::cpu.irqs_off, off);
      s('a')->sender_dequeue(&list);
      EXPECT_EQ(Fake::cpu.irqs_off, off);
    }
}

}
