// The IRQ sender's send state machine against stand-in threads and a recording
// chip: edge and level hits while idle, in flight or detached, attach and detach
// with a queued message, destruction with a message in flight, and the protocol's
// checks and reply shape.
#include <gtest/gtest.h>
#include "../objects/object_fakes.h"
#include "fakes/fakes.h"
#include "irq_env.h"
#include "objects/irq/irq_sender.h"
#include "platform/irq/irq_chip_soft.h"

namespace {

using Sender_obj = Irq_sender_t<Test_env>;
using namespace Irq_sender_defs;
using Calls = std::vector<std::string>;

struct Test_quota : Memory_quota
{
  Test_quota() : Memory_quota(nullptr, 4096) {}
  void release() override {}
};

enum : Mword { Thread_slot = 7, Weak_thread_slot = 8, Other_slot = 9, Pin = 5 };

Mword cap_item(Mword index) { return qb_fpage_obj(qb_cap_sel(index), 0, QB_CAP_RIGHTS_ALL).raw; }

class Irq_sender_test : public ::testing::Test
{
protected:
  Test_quota quota;
  Log_chip chip;
  Fake_thread a{ "a" }, b{ "b" };
  Sender_obj *s = nullptr;

  void SetUp() override
  {
    Fake::reset();
    Fake_obj::reset();
    Irq_chip_soft::construct_global();
    world = Irq_world();
    world.current = &a;
    world.give_thread_cap(Thread_slot, &a, QB_CAP_RIGHTS_WS);
    world.give_thread_cap(Weak_thread_slot, &b, QB_CAP_RIGHT_W);
    world.caps.push_back({ Other_slot, Obj_space::Cap{ reinterpret_cast<Kobject_iface *>(0x9990),
                                                       QB_CAP_RIGHTS_WS } });
    s = Sender_obj::create(&quota);
    ASSERT_TRUE(s);
    s->set_binding(&chip, Pin);
  }

  void TearDown() override
  {
    if (s)
      {
        if (s->thread())
          s->detach();
        destroy();
        if (s->put())
          delete static_cast<Kobject *>(s);
      }
    EXPECT_EQ(world.live_objs, 0);
    EXPECT_EQ(quota.current(), 0u);
  }

  void destroy()
  {
    s->existence_lock()->invalidate();
    Kobject *reap = nullptr;
    Kobject **tail = &reap;
    s->destroy(tail);
  }

  void hit()
  {
    Fake::cpu.irqs_off = true;
    s->hit();
    Fake::cpu.irqs_off = false;
  }

  void edge_attached(Fake_thread *t, Mword label)
  {
    s->switch_mode(true);
    ASSERT_TRUE(s->attach(t, label));
    s->unmask();
    chip.calls.clear();
  }
};

TEST_F(Irq_sender_test, edge_hit_while_queued_sends_once_and_completion_unmasks)
{
  edge_attached(&a, 0x40);
  hit();
  EXPECT_EQ(chip.calls, (Calls{ "ack" }));
  EXPECT_EQ(s->send_state(), Mword(In_flight));
  EXPECT_TRUE(s->in_sender_list());

  hit();
  hit();
  EXPECT_EQ(chip.calls, (Calls{ "ack", "mask_and_ack", "ack" }));
  EXPECT_EQ(s->send_state(), Mword(In_flight | Pending));

  ASSERT_TRUE(a.take_first());
  EXPECT_EQ(a.got, (std::vector<Mword>{ 0x40 }));
  EXPECT_FALSE(a.take_first());
  EXPECT_EQ(chip.calls.back(), "unmask");
  EXPECT_EQ(s->send_state(), 0u);
  EXPECT_TRUE(s->enabled());
}

TEST_F(Irq_sender_test, level_line_stays_masked_until_unmasked_after_the_message)
{
  ASSERT_TRUE(s->attach(&a, 1));
  s->unmask();
  chip.calls.clear();
  hit();
  hit();   // the still-asserted line fires before the thread unmasks
  EXPECT_EQ(chip.calls, (Calls{ "mask_and_ack", "ack" }));
  EXPECT_EQ(s->send_state(), Mword(In_flight));

  s->unmask_op();   // refused while in flight
  EXPECT_FALSE(s->enabled());
  a.take_first();
  EXPECT_FALSE(s->enabled());   // completion of a level message unmasks nothing

  s->unmask_op();
  EXPECT_TRUE(s->enabled());
  hit();
  a.take_first();
  EXPECT_EQ(a.got, (std::vector<Mword>{ 1, 1 }));
}

TEST_F(Irq_sender_test, a_waiting_thread_gets_the_message_directly)
{
  edge_attached(&a, 3);
  a.wait_for(s);
  hit();
  EXPECT_EQ(a.got, (std::vector<Mword>{ 3 }));
  EXPECT_FALSE(s->in_sender_list());
  EXPECT_EQ(s->send_state(), 0u);

  // A closed wait for somebody else queues instead.
  b.state = Thread_ready;
  a.wait_for(&b);
  hit();
  EXPECT_EQ(a.got.size(), 1u);
  EXPECT_TRUE(s->in_sender_list());
}

TEST_F(Irq_sender_test, edge_hit_while_detached_is_sent_once_on_attach)
{
  s->switch_mode(true);
  s->unmask();
  hit();
  EXPECT_EQ(s->send_state(), Mword(Pending | Edge_detached));
  EXPECT_FALSE(s->enabled());

  ASSERT_TRUE(s->attach(&a, 9));
  EXPECT_TRUE(s->in_sender_list());
  // The remembered hit is in flight before it is sent: another hit cannot queue
  // the object a second time.
  EXPECT_EQ(s->send_state(), Mword(In_flight | Pending));
  hit();
  ASSERT_TRUE(a.take_first());
  EXPECT_FALSE(a.take_first());
  EXPECT_EQ(a.got, (std::vector<Mword>{ 9 }));
  EXPECT_TRUE(s->enabled());
  EXPECT_EQ(s->send_state(), 0u);
}

TEST_F(Irq_sender_test, reattach_moves_a_queued_message_and_detach_withdraws_it)
{
  edge_attached(&a, 1);
  hit();
  ASSERT_TRUE(s->attach(&b, 2));
  EXPECT_TRUE(a.senders.empty());
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 2);
  ASSERT_TRUE(b.take_first());
  EXPECT_EQ(b.got, (std::vector<Mword>{ 2 }));

  hit();
  EXPECT_EQ(s->detach(), 1);
  EXPECT_TRUE(b.senders.empty());
  EXPECT_EQ(s->label(), Mword(Detached_label));
  EXPECT_EQ(b.refs, 1);
  // The withdrawn edge hit is remembered for the next attach.
  EXPECT_TRUE(s->send_state() & Edge_detached);
  EXPECT_EQ(s->detach(), -2);

  // Attaching the same thread again only changes the label.
  ASSERT_TRUE(s->attach(&a, 5));
  a.take_first();
  ASSERT_TRUE(s->attach(&a, 6));
  EXPECT_EQ(a.refs, 2);
  EXPECT_EQ(s->label(), 6u);
}

TEST_F(Irq_sender_test, destroy_withdraws_a_queued_message_and_refuses_attach)
{
  edge_attached(&a, 1);
  hit();
  destroy();
  // Destroy withdrew the queued message and detached.
  EXPECT_TRUE(a.senders.empty());
  EXPECT_EQ(s->send_state() & (Invalidated | Destroyed), Mword(Invalidated | Destroyed));
  EXPECT_EQ(chip.calls.back(), "unbind");
  EXPECT_EQ(s->chip(), Irq_chip_soft::sw_chip());
  EXPECT_FALSE(s->attach(&a, 1));
  EXPECT_TRUE(s->put());
  delete static_cast<Kobject *>(s);
  s = nullptr;
}

TEST_F(Irq_sender_test, destroy_waits_for_a_message_the_receiver_holds)
{
  // A receiver that took the object off its list but has not completed yet is
  // what deliver_to stands for: the object must outlive destroy and put.
  edge_attached(&a, 1);
  hit();
  // Withdrawal fails when the message is not in the old thread's list any more.
  Prio_list elsewhere;
  s->sender_dequeue(&a.senders);
  s->set_wait_queue(&elsewhere);
  s->sender_enqueue(&elsewhere, 255);
  destroy();
  EXPECT_EQ(s->send_state() & Destroyed, 0u);
  EXPECT_FALSE(s->put());
  EXPECT_EQ(world.live_objs, 1);
  s->sender_dequeue(&elsewhere);
  Fake::cpu.irqs_off = true;
  s->receiver_aborted();
  Fake::cpu.irqs_off = false;
  EXPECT_EQ(world.live_objs, 0);
  s = nullptr;
}

struct Proto_case
{
  char const *what;
  int label;
  Mword op;
  unsigned words, items;
  Mword item;
  Mword rights;
  Mword reply;       // expected reply tag
  Mword error;       // expected error word
};

TEST_F(Irq_sender_test, attach_checks_come_in_order)
{
  Proto_case const cases[] = {
    { "no S on the IRQ", -10, Op_attach, 2, 1, cap_item(Thread_slot), QB_CAP_RIGHT_W, qb_msg_tag(-1, 0, 0, 0).raw, 0 },
    { "no item", -10, Op_attach, 2, 0, 0, QB_CAP_RIGHTS_WS, qb_msg_tag(-22, 0, 0, 0).raw, 0 },
    { "memory item", -10, Op_attach, 2, 1, qb_fpage_mem(0x1000, 12, 7).raw, QB_CAP_RIGHTS_WS, QB_MSG_TAG_ERROR, 8 },
    { "not a thread", -10, Op_attach, 2, 1, cap_item(Other_slot), QB_CAP_RIGHTS_WS, qb_msg_tag(-22, 0, 0, 0).raw, 0 },
    { "thread without S", -10, Op_attach, 2, 1, cap_item(Weak_thread_slot), QB_CAP_RIGHTS_WS, qb_msg_tag(-1, 0, 0, 0).raw, 0 },
    { "other kobject op", -10, 0x11, 2, 1, cap_item(Thread_slot), QB_CAP_RIGHTS_WS, qb_msg_tag(-38, 0, 0, 0).raw, 0 },
    { "detach without S", -18, Op_detach, 1, 0, 0, QB_CAP_RIGHT_W, qb_msg_tag(-1, 0, 0, 0).raw, 0 },
    { "detach, detached", -18, Op_detach, 1, 0, 0, QB_CAP_RIGHTS_WS, qb_msg_tag(-2, 0, 0, 0).raw, 0 },
    { "other label", -13, 0, 1, 0, 0, QB_CAP_RIGHTS_WS, qb_msg_tag(-39, 0, 0, 0).raw, 0 },
    { "no words", -18, 0, 0, 0, 0, QB_CAP_RIGHTS_WS, qb_msg_tag(-22, 0, 0, 0).raw, 0 },
    { "icu op 1", -1, 1, 1, 0, 0, QB_CAP_RIGHTS_WS, qb_msg_tag(-38, 0, 0, 0).raw, 0 },
    { "attach", -10, Op_attach, 2, 1, cap_item(Thread_slot), QB_CAP_RIGHTS_WS, 0, 0 },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      qb_utcb_t u = {};
      u.mr[0] = c.op;
      u.mr[1] = 0x77;
      u.mr[c.words] = c.item ? 1 : 0;
      u.mr[c.words + 1] = c.item;
      Syscall_frame f = {};
      f.tag = qb_msg_tag(c.label, c.words, c.items, 0).raw;
      s->invoke(QB_OP_SEND | QB_OP_RECEIVE, c.rights, &f, &u);
      EXPECT_EQ(f.tag, c.reply);
      EXPECT_EQ(u.error, c.error);
    }
  EXPECT_EQ(s->thread(), &a);
  EXPECT_EQ(s->label(), 0x77u);
}

TEST_F(Irq_sender_test, vcpu_attachment_queues_a_virtual_interrupt_completed_by_its_eoi)
{
  a.ext_vcpu = true;
  s->switch_mode(true);
  ASSERT_EQ(s->attach_as(&a, 0x05000021, true), Attached);
  s->unmask();
  hit();
  ASSERT_EQ(a.virq_descriptors, (std::vector<Mword>{ 0x05000021 }));
  EXPECT_TRUE(a.senders.empty());   // no message: a virtual interrupt
  Vgic_irq *v = a.vgic.pending().first();
  ASSERT_TRUE(v);
  EXPECT_EQ(s->send_state(), Mword(In_flight));

  hit();   // in flight: remembered, the line masked
  EXPECT_EQ(s->send_state(), Mword(In_flight | Pending));
  EXPECT_EQ(a.virq_descriptors.size(), 1u);

  v->unlink();
  v->eoi();   // the guest completed it
  EXPECT_EQ(s->send_state(), 0u);
  EXPECT_TRUE(s->enabled());
}

TEST_F(Irq_sender_test, vcpu_attachment_withdrawn_on_reattach_and_detach)
{
  a.ext_vcpu = true;
  s->switch_mode(true);
  ASSERT_EQ(s->attach_as(&a, 0x21, true), Attached);
  s->unmask();
  hit();
  // To an ordinary thread: the waiting interrupt becomes b's message.
  ASSERT_TRUE(s->attach(&b, 7));
  EXPECT_TRUE(a.vgic.pending().empty());
  EXPECT_EQ(a.refs, 1);
  ASSERT_TRUE(b.take_first());
  EXPECT_EQ(b.got, (std::vector<Mword>{ 7 }));

  // Back to the vCPU, then detached while waiting there: withdrawn.
  ASSERT_EQ(s->attach_as(&a, 0x22, true), Attached);
  hit();
  ASSERT_FALSE(a.vgic.pending().empty());
  EXPECT_EQ(s->detach(), 1);
  EXPECT_TRUE(a.vgic.pending().empty());
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(s->send_state() & In_flight, 0u);
}

TEST_F(Irq_sender_test, vcpu_attach_needs_an_extended_vcpu)
{
  qb_utcb_t u = {};
  u.mr[0] = Op_attach_vcpu;
  u.mr[1] = 0x21;
  u.mr[2] = 1;
  u.mr[3] = cap_item(Thread_slot);
  Syscall_frame f = {};
  f.tag = qb_msg_tag(-18, 2, 1, 0).raw;
  s->invoke(QB_OP_SEND | QB_OP_RECEIVE, QB_CAP_RIGHTS_WS, &f, &u);
  EXPECT_EQ(f.tag, qb_msg_tag(-22, 0, 0, 0).raw);
  EXPECT_FALSE(s->thread());

  a.ext_vcpu = true;
  f.tag = qb_msg_tag(-18, 2, 1, 0).raw;
  s->invoke(QB_OP_SEND | QB_OP_RECEIVE, QB_CAP_RIGHTS_WS, &f, &u);
  EXPECT_EQ(f.tag, 0u);
  EXPECT_TRUE(s->delivers_to_vcpu());
}

TEST_F(Irq_sender_test, reply_shape_of_triggers_and_send_only_calls)
{
  edge_attached(&a, 4);
  qb_utcb_t u = {};
  Syscall_frame f = {};

  // Trigger with the receive bit: the object's own message, then a closed wait on it.
  f.tag = qb_msg_tag(-1, 0, 0, 0).raw;
  s->invoke(QB_OP_SEND | QB_OP_RECEIVE, 0, &f, &u);
  EXPECT_TRUE(s->in_sender_list());
  EXPECT_EQ(world.events.back(), "receive a closed");

  // A send-only call with an operation the object does not serve keeps the tag.
  f.tag = qb_msg_tag(-18, 1, 0, 0).raw;
  u.mr[0] = 0x33;
  s->invoke(QB_OP_SEND, QB_CAP_RIGHTS_WS, &f, &u);
  EXPECT_EQ(f.tag, qb_msg_tag(-18, 1, 0, 0).raw);

  // ... but an IPC error always reaches the caller.
  destroy();
  f.tag = qb_msg_tag(-10, 2, 1, 0).raw;
  u.mr[0] = Op_attach;
  u.mr[2] = 1;
  u.mr[3] = cap_item(Thread_slot);
  s->invoke(QB_OP_SEND, QB_CAP_RIGHTS_WS, &f, &u);
  EXPECT_EQ(f.tag, Mword(QB_MSG_TAG_ERROR));
  EXPECT_EQ(u.error, Mword(QB_IPC_ENOT_EXISTENT));
  EXPECT_TRUE(s->put());
  delete static_cast<Kobject *>(s);
  s = nullptr;
}

TEST_F(Irq_sender_test, label_rewrite_takes_the_first_matching_record)
{
  ASSERT_TRUE(s->attach(&a, 0x1230));
  Mword const records[] = { 0xf, 0x1, 0, 0x4,   0xf, 0x0, 0xff0, 0x50,   0, 0, ~Mword(0), 1 };
  s->modify_label(records, 3);
  EXPECT_EQ(s->label(), 0x1050u);
}

TEST_F(Irq_sender_test, creation_charges_and_refunds_the_quota)
{
  EXPECT_EQ(quota.current(), Mword(Irq::Quota_charge));
  world.storage_budget = 0;
  EXPECT_EQ(Sender_obj::create(&quota), nullptr);
  EXPECT_EQ(quota.current(), Mword(Irq::Quota_charge));
  EXPECT_EQ(s->label(), Mword(Detached_label));
  EXPECT_FALSE(s->is_edge());
}

} // namespace
