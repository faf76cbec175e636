#pragma once
// Senders named by one letter, queued in one receiver's list, and the list's order
// read back both by walking it and by draining it from the front: a broken group
// link shows in one or the other.
#include <map>
#include <string>
#include <gtest/gtest.h>
#include "core/ipc/sender.h"
#include "fakes/fakes.h"

class Test_sender : public Sender
{
public:
  char name = '?';
  Mword label = 0;
  unsigned aborts = 0;
  Mword error = 0;   // what a thread would write into its UTCB error word

  void deliver_to(Thread *, bool) override {}
  void receiver_aborted() override
  {
    leave_aborted_wait_queue();
    ++aborts;
    error = Receiver_aborted_error;
  }
  void modify_label(Mword const *records, int count) override
  {
    label = apply_label_records(label, records, count);
  }
};

class Ipc_test : public ::testing::Test
{
protected:
  Prio_list list;
  std::map<char, Test_sender> senders;

  void SetUp() override { Fake::reset(); }

  Test_sender *s(char name)
  {
    Test_sender *t = &senders[name];
    t->name = name;
    return t;
  }

  // "a5 b9 c5": queue a at 5, then b at 9, then c at 5.
  void enqueue_all(std::string const &spec)
  {
    for (size_t i = 0; i < spec.size();)
      {
        char name = spec[i++];
        size_t used;
        unsigned prio = std::stoul(spec.substr(i), &used);
        i += used;
        while (i < spec.size() && spec[i] == ' ')
          ++i;
        Test_sender *t = s(name);
        t->set_wait_queue(&list);
        t->sender_enqueue(&list, prio);
      }
  }

  static char name_of(Prio_list_elem *e)
  {
    return e ? static_cast<Test_sender *>(Sender::from(e))->name : '-';
  }

  // The list in walk order; also checks that priorities never rise along it.
  std::string walk() const
  {
    std::string out;
    unsigned last = 256;
    for (Prio_list_elem *e = list.first(); e; e = Prio_list::next_in_order(e))
      {
        EXPECT_LE(e->prio(), last) << "order broken before " << name_of(e);
        last = e->prio();
        out += name_of(e);
        if (!e->in_list())
          return out + "<not queued>";
        if (out.size() > senders.size())
          return out + "...loop";
      }
    return out;
  }

  // Takes every sender off from the front; the order they leave in.
  std::string drain()
  {
    std::string out;
    while (Sender *f = Sender::first_in(&list))
      {
        f->sender_dequeue(&list);
        EXPECT_FALSE(f->in_sender_list());
        out += static_cast<Test_sender *>(f)->name;
        if (out.size() > senders.size())
          return out + "...loop";
      }
    return out;
  }
};
