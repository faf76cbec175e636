// The sender interface's shared parts: label rewriting by the first matching
// record, and a receiver that goes away while senders wait.
#include <vector>
#include "ipc_fixture.h"

namespace {

using Sender_test = Ipc_test;

struct Label_case
{
  char const *what;
  Mword label;
  std::vector<Mword> records;   // groups of {mask, test, del, add}
  int count;
  Mword result;
};

TEST(Sender_label, first_matching_record_rewrites_the_label)
{
  Label_case const cases[] = {
    {"match", 0x1214, {0xf0, 0x10, 0xf0, 0x20}, 1, 0x1224},
    {"no match", 0x1234, {0xf0, 0x10, 0xf0, 0x20}, 1, 0x1234},
    {"first match wins", 0x1214, {0xf0, 0x10, 0xf0, 0x20, 0xf, 0x4, 0xf, 0x8}, 2, 0x1224},
    {"a later record matches", 0x1214, {0xf0, 0x30, 0xf0, 0x20, 0xf, 0x4, 0xf, 0x8}, 2, 0x1218},
    {"applied once, not again to the result", 0x10,
     {0xf0, 0x10, 0xf0, 0x20, 0xf0, 0x20, 0xf0, 0x30}, 2, 0x20},
    {"mask 0 matches every label", 0xdead0003, {0, 0, 0x3, 0x1}, 1, 0xdead0001},
    {"del and add are independent", 0xff, {0xff, 0xff, 0x0f, 0x100}, 1, 0x1f0},
    {"count 0", 0x1214, {0xf0, 0x10, 0xf0, 0x20}, 0, 0x1214},
    {"negative count", 0x1214, {0xf0, 0x10, 0xf0, 0x20}, -1, 0x1214},
    {"records past count are not read", 0x1214, {0xf0, 0x30, 0, 0, 0xf0, 0x10, 0xf0, 0x20}, 1, 0x1214},
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Sender::apply_label_records(c.label, c.records.data(), c.count), c.result);
    }
}

TEST_F(Sender_test, label_walk_rewrites_every_waiting_sender)
{
  enqueue_all("a5 b9 c5");
  s('a')->label = 0x1214;
  s('b')->label = 0x1234;
  s('c')->label = 0x0010;
  Mword const record[] = {0xf0, 0x10, 0xf0, 0x20};
  for (Prio_list_elem *e = list.first(); e; e = Prio_list::next_in_order(e))
    Sender::from(e)->modify_label(record, 1);
  EXPECT_EQ(s('a')->label, 0x1224u);
  EXPECT_EQ(s('b')->label, 0x1234u);
  EXPECT_EQ(s('c')->label, 0x0020u);
}

TEST_F(Sender_test, deleted_receiver_fails_every_waiting_send)
{
  enqueue_all("a5 b9");
  Fake::cpu.irqs_off = true;
  std::string order;
  while (Sender *f = Sender::first_in(&list))
    {
      f->sender_dequeue(&list);
      f->receiver_aborted();
      order += static_cast<Test_sender *>(f)->name;
    }
  EXPECT_EQ(order, "ba");
  for (char n : {'a', 'b'})
    {
      SCOPED_TRACE(n);
      EXPECT_EQ(s(n)->aborts, 1u);
      EXPECT_EQ(s(n)->error, 6u);
      EXPECT_EQ(s(n)->wait_queue(), nullptr);
      EXPECT_FALSE(s(n)->in_sender_list());
    }
  EXPECT_TRUE(list.empty());
}

TEST_F(Sender_test, abort_needs_the_cpu_lock_and_a_wait_queue)
{
  enqueue_all("a5");
  Fake::cpu.irqs_off = false;
  try { s('a')->receiver_aborted(); FAIL(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: cpu_lock.test()"); }

  Fake::cpu.irqs_off = true;
  s('b');   // never queued: no wait queue
  try { s('b')->receiver_aborted(); FAIL(); }
  catch (Fake::Kernel_stop const &e) { EXPECT_STREQ(e.what(), "Assertion failed: wait_queue()"); }
}

}
