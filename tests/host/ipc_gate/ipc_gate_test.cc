// The IPC gate against stand-in threads: creation and bind checks in their order,
// what a forwarded call hands the IPC path, the two interfaces, senders blocked on
// an unbound gate, and deletion.
#include <gtest/gtest.h>
#include <memory>
#include "../objects/object_fakes.h"
#include "fakes/fakes.h"
#include "gate_env.h"
#include "objects/ipc/ipc_gate.h"

namespace {

using Gate = Ipc_gate_obj_t<Test_env>;
using Ipc_gate_factory::create_with;

struct Test_quota : Memory_quota
{
  explicit Test_quota(Mword limit) : Memory_quota(nullptr, limit) {}
  void release() override { ++released; }
  unsigned released = 0;
};

class Not_a_gate : public Kobject
{
  KOBJECT_TYPE
public:
  void invoke(Mword, Mword, Syscall_frame *, qb_utcb_t *) override {}
};
KOBJECT_DEFINE_TYPE(Not_a_gate, KOBJECT_BASE(Not_a_gate, Kobject));

Space *const client_space = reinterpret_cast<Space *>(0x5000);
Space *const server_space = reinterpret_cast<Space *>(0x6000);

enum : Mword { Thread_slot = 7, Weak_thread_slot = 8, Other_slot = 9, Empty_slot = 10 };

qb_msg_tag_t tag(int label, unsigned words, unsigned items = 0) { return qb_msg_tag(label, words, items, 0); }
int label_of(qb_msg_tag_t t) { return qb_msg_tag_label(t); }
Mword cap_item(Mword index) { return qb_fpage_obj(qb_cap_sel(index), 0, QB_CAP_RIGHTS_ALL).raw; }

class Gate_test : public ::testing::Test
{
protected:
  Test_quota quota{ 4096 };
  Fake_thread server{ "server" };
  Fake_thread server2{ "server2" };
  Fake_thread client{ "client" };
  Fake_thread client2{ "client2" };
  qb_utcb_t utcb = {};
  Kobject_iface *other_obj = reinterpret_cast<Kobject_iface *>(0x9990);
  std::vector<Gate *> gates;

  void SetUp() override
  {
    Fake::reset();
    Fake_obj::reset();
    world = Gate_world();
    server.space = server_space;
    server2.space = server_space;
    client.space = client_space;
    client2.space = client_space;
    server.dbg_id = 0x51;
    world.current = &client;
    world.give_thread_cap(client_space, Thread_slot, &server, QB_CAP_RIGHTS_WS);
    world.give_thread_cap(client_space, Weak_thread_slot, &server2, QB_CAP_RIGHT_W);
    world.give_cap(client_space, Other_slot, other_obj, QB_CAP_RIGHTS_WS);
  }

  void TearDown() override
  {
    for (Gate *g : gates)
      delete static_cast<Kobject *>(g);
  }

  Gate *make(Fake_thread *t = nullptr, Mword label = 0)
  {
    Gate *g = Gate::create(&quota, t, label);
    if (g)
      gates.push_back(g);
    return g;
  }

  // The control protocol as the caller sees it, with a reply phase.
  qb_msg_tag_t control(Gate *g, Mword rights, qb_msg_tag_t t)
  {
    return g->control_op(client_space, rights, t, &utcb, &utcb);
  }

  qb_msg_tag_t bind(Gate *g, Mword label, Mword slot = Thread_slot, Mword rights = QB_CAP_RIGHTS_WS)
  {
    utcb.mr[0] = Ipc_gate_defs::Op_bind;
    utcb.mr[1] = label;
    utcb.mr[2] = qb_map_item_ctl(0, 0);
    utcb.mr[3] = cap_item(slot);
    return control(g, rights, tag(QB_PROTO_KOBJECT, 2, 1));
  }

  // An invocation of a gate interface by the current thread.
  Syscall_frame call(Kobject_iface *i, Mword ops, Mword rights, qb_msg_tag_t t, Mword timeout = 0)
  {
    Syscall_frame f = {};
    f.tag = t.raw;
    f.obj_ref = qb_cap_sel(3) | ops;
    f.timeout = timeout;
    i->invoke(f.obj_ref, rights, &f, &utcb);
    return f;
  }
};

// --- creation -----------------------------------------------------------------------

struct Create_case
{
  char const *what;
  unsigned words, items;
  Mword ctl, fpage, label;
  int err;              // 0: created
  Fake_thread *bound;   // when created
};

TEST_F(Gate_test, creation_checks_apply_in_order)
{
  Mword const item = qb_map_item_ctl(0, 0);
  Create_case const cases[] = {
    { "no item: unbound, label ignored", 3, 0, item, cap_item(Thread_slot), 0x40, 0, nullptr },
    { "62 words leave no room for the item", 62, 1, item, cap_item(Thread_slot), 0x40, 0, nullptr },
    { "void item", 3, 1, 0, cap_item(Thread_slot), 0x40, QB_EINVAL, nullptr },
    { "memory flexpage", 3, 1, item, qb_fpage_mem(0x1000, 12, QB_FPAGE_RW).raw, 0x40, QB_EINVAL, nullptr },
    { "empty slot", 3, 1, item, cap_item(Empty_slot), 0x40, QB_EINVAL, nullptr },
    { "not a thread", 3, 1, item, cap_item(Other_slot), 0x40, QB_EINVAL, nullptr },
    { "not a thread beats too few words", 2, 1, item, cap_item(Other_slot), 0, QB_EINVAL, nullptr },
    { "thread without s", 3, 1, item, cap_item(Weak_thread_slot), 0x40, QB_EPERM, nullptr },
    { "missing s beats too few words", 2, 1, item, cap_item(Weak_thread_slot), 0, QB_EPERM, nullptr },
    { "no label word", 2, 1, item, cap_item(Thread_slot), 0, QB_EMSGTOOSHORT, nullptr },
    { "label bit 0", 3, 1, item, cap_item(Thread_slot), 0x41, QB_EINVAL, nullptr },
    { "label bit 1", 3, 1, item, cap_item(Thread_slot), 0x42, QB_EINVAL, nullptr },
    { "bound", 3, 1, item, cap_item(Thread_slot), 0x40, 0, &server },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      // The item follows the untyped words, wherever they end.
      utcb = {};
      utcb.mr[0] = QB_PROTO_IPC_GATE;
      utcb.mr[2] = c.label;
      if (c.words < QB_MSG_DATA_WORDS - 1)
        {
          utcb.mr[c.words] = c.ctl;
          utcb.mr[c.words + 1] = c.fpage;
        }
      int refs = server.refs;
      Mword charged = quota.current();
      int err = -1;
      Kobject_iface *o = create_with<Test_env>(&quota, client_space, tag(-15, c.words, c.items), &utcb, &err);
      if (c.err)
        {
          EXPECT_EQ(o, nullptr);
          EXPECT_EQ(err, c.err);
          EXPECT_EQ(quota.current(), charged);
          continue;
        }
      ASSERT_NE(o, nullptr);
      Gate *g = Gate::from_kobject(o);
      ASSERT_NE(g, nullptr);
      gates.push_back(g);
      // The factory's capability names the control interface.
      EXPECT_EQ(o, g->ctl());
      EXPECT_EQ(g->thread(), c.bound);
      EXPECT_EQ(g->label(), c.bound ? c.label : 0u);
      EXPECT_EQ(server.refs, refs + (c.bound == &server));
      EXPECT_EQ(quota.current(), charged + Ipc_gate_defs::Quota_charge);
    }
}

TEST_F(Gate_test, creation_without_memory_leaves_nothing_charged)
{
  utcb.mr[2] = 0x40;
  utcb.mr[3] = qb_map_item_ctl(0, 0);
  utcb.mr[4] = cap_item(Thread_slot);
  int err = 0;

  world.storage_budget = 0;
  EXPECT_EQ(create_with<Test_env>(&quota, client_space, tag(-15, 3, 1), &utcb, &err), nullptr);
  EXPECT_EQ(err, QB_ENOMEM);
  EXPECT_EQ(quota.current(), 0u);
  EXPECT_EQ(server.refs, 1);

  world.storage_budget = 10;
  Test_quota small(Ipc_gate_defs::Quota_charge - 1);
  err = 0;
  EXPECT_EQ(create_with<Test_env>(&small, client_space, tag(-15, 3, 1), &utcb, &err), nullptr);
  EXPECT_EQ(err, QB_ENOMEM);
  EXPECT_TRUE(world.live_objs.empty());
  EXPECT_EQ(server.refs, 1);
}

TEST_F(Gate_test, deletion_refunds_the_charge_and_drops_the_thread)
{
  Test_quota q(1000);
  Gate *g = Gate::create(&q, &server, 0x40);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(server.refs, 2);
  EXPECT_EQ(q.current(), 68u);

  Kobject *reap = nullptr;
  Kobject **tail = &reap;
  g->initiate_deletion(tail);
  g->destroy(tail);
  EXPECT_EQ(g->thread(), nullptr);
  EXPECT_EQ(server.refs, 1);

  // The holder of the quota went away meanwhile: the last refund releases it once.
  EXPECT_FALSE(q.set_deleted());
  delete static_cast<Kobject *>(g);
  EXPECT_EQ(q.released, 1u);
  EXPECT_TRUE(world.live_objs.empty());
}

// --- the two interfaces ---------------------------------------------------------------

TEST_F(Gate_test, both_interfaces_answer_for_the_same_gate)
{
  Gate *g = make(&server, 0x120);
  for (Kobject_iface *i : { g->plain(), g->ctl() })
    {
      EXPECT_EQ(Gate::from_kobject(i), g);
      EXPECT_EQ(i->dyn_type().type, &Gate::type_info);
      EXPECT_EQ(i->dyn_type().start, static_cast<void const *>(g));
      EXPECT_EQ(i->local_id(), 0x120u);
      EXPECT_TRUE(i->is_local(server_space));
      EXPECT_FALSE(i->is_local(client_space));
      EXPECT_EQ(i->map_root(), g->plain()->map_root());
      EXPECT_EQ(i->dbg_info(), g->plain()->dbg_info());
    }
  Not_a_gate other;
  EXPECT_EQ(Gate::from_kobject(&other), nullptr);
  EXPECT_EQ(Gate::from_kobject(nullptr), nullptr);
  EXPECT_FALSE(make()->plain()->is_local(nullptr));
}

TEST_F(Gate_test, only_losing_right_c_downgrades_the_control_interface)
{
  Gate *g = make(&server, 0x40);
  EXPECT_EQ(g->ctl()->downgrade(Ipc_gate_defs::Right_ctl), g->plain());
  EXPECT_EQ(g->ctl()->downgrade(0xf0), g->plain());
  EXPECT_EQ(g->ctl()->downgrade(0xd0), g->ctl());
  EXPECT_EQ(g->plain()->downgrade(0xf0), g->plain());

  // The downgraded capability forwards label -10 to the server instead of
  // letting the holder rebind the gate.
  utcb.mr[0] = Ipc_gate_defs::Op_bind;
  call(g->ctl()->downgrade(0x20), QB_OP_CALL, QB_CAP_RIGHTS_WS, tag(QB_PROTO_KOBJECT, 2, 1));
  ASSERT_EQ(world.ipcs.size(), 1u);
  EXPECT_EQ(world.ipcs[0].partner, &server);
  EXPECT_EQ(label_of(qb_msg_tag_from_raw(world.ipcs[0].tag)), QB_PROTO_KOBJECT);
  EXPECT_EQ(g->thread(), &server);
}

// --- forwarding -----------------------------------------------------------------------

TEST_F(Gate_test, forwarding_hands_the_ipc_path_label_rights_and_partners)
{
  struct Case
  {
    char const *what;
    bool ctl;
    Mword ops, rights;
    Mword label;
    bool send, rcv, closed;
  } const cases[] = {
    { "call with w", false, QB_OP_CALL, QB_CAP_RIGHT_W, 0x401, true, true, true },
    { "call with w and s", false, QB_OP_CALL, QB_CAP_RIGHTS_WS, 0x403, true, true, true },
    { "send only, no rights", false, QB_OP_SEND, 0, 0x400, true, false, false },
    { "closed wait for the server", false, QB_OP_RECEIVE, QB_CAP_RIGHT_S, 0x402, false, true, true },
    { "open wait", false, QB_OP_WAIT, QB_CAP_RIGHT_W, 0x401, false, true, false },
    { "control interface, other label", true, QB_OP_CALL, QB_CAP_RIGHT_W, 0x401, true, true, true },
  };
  Gate *g = make(&server, 0x400);
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      world.ipcs.clear();
      call(c.ctl ? g->ctl() : g->plain(), c.ops, c.rights, tag(0x77, 2), 0x12345678);
      ASSERT_EQ(world.ipcs.size(), 1u);
      Ipc_call const &i = world.ipcs[0];
      EXPECT_EQ(i.self, &client);
      EXPECT_EQ(i.label, c.label);
      EXPECT_EQ(i.partner, c.send ? &server : nullptr);
      EXPECT_EQ(i.rcv, c.rcv);
      EXPECT_EQ(i.rcv_from, c.closed ? static_cast<Sender *>(&server) : nullptr);
      EXPECT_EQ(i.tag, tag(0x77, 2).raw);
      EXPECT_EQ(i.timeout, 0x12345678u);
      EXPECT_EQ(i.rights, c.rights);
    }
}

TEST_F(Gate_test, invocation_without_send_or_receive_fails_with_error_4)
{
  Gate *g = make(&server, 0x40);
  Syscall_frame f = call(g->plain(), 0, QB_CAP_RIGHTS_WS, tag(0, 1));
  EXPECT_EQ(f.tag, QB_MSG_TAG_ERROR);
  EXPECT_EQ(utcb.error, Mword(QB_IPC_ENOT_EXISTENT));
  EXPECT_TRUE(world.ipcs.empty());
}

// --- control protocol -----------------------------------------------------------------

TEST_F(Gate_test, bind_checks_apply_in_order)
{
  struct Case
  {
    char const *what;
    Mword gate_rights;
    unsigned words, items;
    Mword label, ctl, fpage;
    int label_result;       // reply label; 1: the IPC error 8 instead
  } const cases[] = {
    { "gate without s beats everything", QB_CAP_RIGHT_W, 1, 0, 0x41, 0, 0, -QB_EPERM },
    { "only the op word", QB_CAP_RIGHTS_WS, 1, 1, 0x40, 1, cap_item(Thread_slot), -QB_EMSGTOOSHORT },
    { "label 0x41", QB_CAP_RIGHTS_WS, 2, 1, 0x41, 8, cap_item(Thread_slot), -QB_EINVAL },
    { "no item", QB_CAP_RIGHTS_WS, 2, 0, 0x40, 8, cap_item(Thread_slot), -QB_EINVAL },
    { "void item", QB_CAP_RIGHTS_WS, 2, 1, 0x40, 0, cap_item(Thread_slot), -QB_EINVAL },
    { "item beyond the registers", QB_CAP_RIGHTS_WS, 62, 1, 0x40, 8, cap_item(Thread_slot), -QB_EINVAL },
    { "memory flexpage", QB_CAP_RIGHTS_WS, 2, 1, 0x40, 8, qb_fpage_mem(0, 12, 7).raw, 1 },
    { "empty slot", QB_CAP_RIGHTS_WS, 2, 1, 0x40, 8, cap_item(Empty_slot), -QB_EINVAL },
    { "not a thread", QB_CAP_RIGHTS_WS, 2, 1, 0x40, 8, cap_item(Other_slot), -QB_EINVAL },
    { "thread without s", QB_CAP_RIGHTS_WS, 2, 1, 0x40, 8, cap_item(Weak_thread_slot), -QB_EPERM },
  };
  Gate *g = make(&server2, 0x80);
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      utcb = {};
      utcb.mr[0] = Ipc_gate_defs::Op_bind;
      utcb.mr[1] = c.label;
      if (c.words < 62)
        {
          utcb.mr[c.words] = c.ctl;
          utcb.mr[c.words + 1] = c.fpage;
        }
      qb_msg_tag_t r = control(g, c.gate_rights, tag(QB_PROTO_KOBJECT, c.words, c.items));
      if (c.label_result == 1)
        {
          EXPECT_EQ(r.raw, QB_MSG_TAG_ERROR);
          EXPECT_EQ(utcb.error, Mword(QB_IPC_SEMSGOVERFLOW));
        }
      else
        EXPECT_EQ(label_of(r), c.label_result);
      // A refused bind changes nothing.
      EXPECT_EQ(g->thread(), &server2);
      EXPECT_EQ(g->label(), 0x80u);
    }
}

TEST_F(Gate_test, rebind_drops_the_old_thread_only_after_a_grace_period)
{
  Gate *g = make(&server2, 0x80);
  EXPECT_EQ(server2.refs, 2);
  server2.refs = 1;   // the gate's reference is the last one left
  world.events.clear();

  EXPECT_EQ(bind(g, 0x140).raw, qb_msg_tag(0, 0, 0, 0).raw);
  EXPECT_EQ(g->thread(), &server);
  EXPECT_EQ(g->label(), 0x140u);
  EXPECT_EQ(server.refs, 2);
  EXPECT_EQ(world.events, (std::vector<std::string>{ "grace period", "delete server2" }));

  // Binding the same thread again keeps its count.
  EXPECT_EQ(label_of(bind(g, 0x144)), 0);
  EXPECT_EQ(server.refs, 2);
  EXPECT_EQ(g->label(), 0x144u);
}

TEST_F(Gate_test, control_messages_and_what_they_return)
{
  Gate *g = make(&server, 0x40);

  utcb.mr[0] = Ipc_gate_defs::Op_info;
  Syscall_frame f = call(g->ctl(), QB_OP_CALL, QB_CAP_RIGHT_W, tag(QB_PROTO_KOBJECT, 1));
  EXPECT_EQ(f.tag, qb_msg_tag(0, 1, 0, 0).raw);
  EXPECT_EQ(utcb.mr[0], 0x40u);

  // Send only: the caller's tag comes back as it was, the reply goes nowhere.
  utcb.mr[0] = Ipc_gate_defs::Op_info;
  f = call(g->ctl(), QB_OP_SEND, QB_CAP_RIGHT_W, tag(QB_PROTO_KOBJECT, 1));
  EXPECT_EQ(f.tag, tag(QB_PROTO_KOBJECT, 1).raw);
  EXPECT_EQ(utcb.mr[0], Mword(Ipc_gate_defs::Op_info));

  // ... except an IPC error, which replaces it.
  utcb.mr[0] = Ipc_gate_defs::Op_bind;
  utcb.mr[1] = 0x40;
  utcb.mr[2] = 8;
  utcb.mr[3] = qb_fpage_mem(0, 12, 7).raw;
  f = call(g->ctl(), QB_OP_SEND, QB_CAP_RIGHTS_WS, tag(QB_PROTO_KOBJECT, 2, 1));
  EXPECT_EQ(f.tag, QB_MSG_TAG_ERROR);

  EXPECT_EQ(label_of(control(g, QB_CAP_RIGHTS_WS, tag(QB_PROTO_KOBJECT, 0))), -QB_EINVAL);
  EXPECT_TRUE(world.ipcs.empty());
}

TEST_F(Gate_test, capability_count_operation_cannot_be_driven_out_of_range)
{
  struct Case
  {
    char const *what;
    unsigned words;
    Mword op, amount;
    int label;
    Smword count_after;
  } const cases[] = {
    { "zero leaves the count", 2, 0, 0, 0, 3 },
    { "lowers by the amount", 2, 0, 2, 0, 1 },
    { "more than the count", 2, 0, 4, -QB_EINVAL, 3 },
    { "negative", 2, 0, Mword(-1), -QB_EINVAL, 3 },
    { "most negative", 2, 0, 0x80000000, -QB_EINVAL, 3 },
    { "no amount", 1, 0, 1, -QB_EINVAL, 3 },
    { "another operation", 2, 5, 1, -QB_ENOSYS, 3 },
  };
  Gate *g = make(&server, 0x40);
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      g->plain()->map_root()->set_count(3);
      utcb.mr[0] = c.op;
      utcb.mr[1] = c.amount;
      qb_msg_tag_t r = control(g, QB_CAP_RIGHT_W, tag(QB_PROTO_KOBJECT, c.words));
      EXPECT_EQ(label_of(r), c.label);
      EXPECT_EQ(g->plain()->map_root()->count(), c.count_after);
      if (c.label == 0)
        {
          EXPECT_EQ(qb_msg_tag_words(r), 1u);
          EXPECT_EQ(utcb.mr[0], Mword(c.count_after));
        }
    }
}

// --- senders on an unbound gate -------------------------------------------------------

TEST_F(Gate_test, expired_send_timeouts_fail_without_sleeping)
{
  Fake::now_us = 1000;
  utcb.br[4] = 1000;   // an absolute time that is now
  utcb.br[5] = 0;
  for (Mword snd : { Mword(QB_TIMEOUT_ZERO), Mword(0x1400), Mword(qb_timeout_abs_at_br(4)) })
    {
      SCOPED_TRACE(snd);
      Gate *g = make();
      Syscall_frame f = call(g->plain(), QB_OP_CALL, QB_CAP_RIGHT_W, tag(0, 1), snd << 16);
      EXPECT_EQ(f.tag, QB_MSG_TAG_ERROR);
      EXPECT_EQ(utcb.error, Mword(QB_IPC_SETIMEOUT));
      EXPECT_FALSE(g->has_waiters());
    }
  EXPECT_EQ(world.sleeps, 0u);
}

TEST_F(Gate_test, sender_blocked_until_bind_reaches_the_new_thread_with_the_new_label)
{
  Gate *g = make();
  client.prio = 9;
  world.while_asleep.push_back([&] {
    EXPECT_TRUE(g->has_waiters());
    EXPECT_EQ(client.state & (Thread_ready | Thread_send_wait), Mword(Thread_send_wait));
    world.current = &server2;
    EXPECT_EQ(label_of(bind(g, 0x200)), 0);
    world.current = &client;
  });
  Syscall_frame f = call(g->plain(), QB_OP_CALL, QB_CAP_RIGHT_W, tag(0x5, 3), 0);

  EXPECT_EQ(f.tag, tag(0x5, 3).raw);   // the IPC path writes the result
  ASSERT_EQ(world.ipcs.size(), 1u);
  EXPECT_EQ(world.ipcs[0].partner, &server);
  EXPECT_EQ(world.ipcs[0].label, 0x201u);
  EXPECT_TRUE(world.armed.empty());
  EXPECT_FALSE(g->has_waiters());
  EXPECT_FALSE(client.in_sender_list());
  EXPECT_EQ(client.state & Ipc_gate_defs::Ipc_wake_mask, 0u);
  EXPECT_TRUE(client.state & Thread_ready);
}

TEST_F(Gate_test, bind_wakes_blocked_senders_highest_priority_first)
{
  Gate *g = make();
  client.prio = 3;
  client2.prio = 8;
  // client blocks; while it sleeps client2 blocks too; while both sleep the bind.
  world.while_asleep.push_back([&] {
    world.current = &client2;
    call(g->plain(), QB_OP_SEND, QB_CAP_RIGHT_W, tag(0, 1));
    world.current = &client;
  });
  world.while_asleep.push_back([&] { EXPECT_EQ(label_of(bind(g, 0x40)), 0); });
  world.events.clear();
  call(g->plain(), QB_OP_SEND, QB_CAP_RIGHT_W, tag(0, 1));

  // Each woken sender holds the server for its IPC and lets it go afterwards.
  EXPECT_EQ(world.events, (std::vector<std::string>{ "asleep client", "asleep client2",
                                                     "activate client2", "activate client",
                                                     "grace period", "put server", "put server" }));
  ASSERT_EQ(world.ipcs.size(), 2u);
  EXPECT_EQ(world.ipcs[0].self, &client2);
  EXPECT_EQ(world.ipcs[1].self, &client);
}

// A sender woken by a bind still reads the gate when it runs; a destruction that
// comes first (and its grace period) must not free the gate under it.
TEST_F(Gate_test, gate_destroyed_after_a_bind_lives_until_the_woken_sender_left)
{
  Gate *g = make();
  Mword charged = quota.current();
  Kobject *reap = nullptr;
  Kobject **tail = &reap;
  bool freed_at_once = true;
  world.while_asleep.push_back([&] {
    EXPECT_EQ(label_of(bind(g, 0x40)), 0);
    g->initiate_deletion(tail);
    g->destroy(tail);
    freed_at_once = g->put();
  });
  Syscall_frame f = call(g->plain(), QB_OP_SEND, QB_CAP_RIGHT_W, tag(0, 1));
  EXPECT_FALSE(freed_at_once);
  // The destruction took the thread: the sender fails, and leaving frees the gate.
  EXPECT_EQ(f.tag, QB_MSG_TAG_ERROR);
  EXPECT_EQ(utcb.error, QB_IPC_ENOT_EXISTENT);
  EXPECT_TRUE(world.ipcs.empty());
  EXPECT_EQ(quota.current(), charged - Ipc_gate_defs::Quota_charge);
  gates.clear();   // freed already
}

TEST_F(Gate_test, blocked_sender_fails_by_destroy_timeout_or_cancel)
{
  struct Case
  {
    char const *what;
    Mword snd_timeout;
    Mword error;
  } const cases[] = {
    { "gate destroyed", 0, QB_IPC_ENOT_EXISTENT },
    { "timeout", (3u << 10) | 5, QB_IPC_SETIMEOUT },   // 5 << 3 us
    { "cancel", 0, QB_IPC_SECANCELED },
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.what);
      world.armed.clear();
      Fake::now_us = 500;
      Gate *g = make();
      Kobject *reap = nullptr;
      Kobject **tail = &reap;
      world.while_asleep.push_back([&] {
        if (c.error == QB_IPC_ENOT_EXISTENT)
          {
            g->initiate_deletion(tail);
            g->destroy(tail);
          }
        else
          client.state |= (c.error == QB_IPC_SETIMEOUT ? Thread_timeout : Thread_cancel) | Thread_ready;
      });
      Syscall_frame f = call(g->plain(), QB_OP_CALL, QB_CAP_RIGHT_W, tag(0, 1), c.snd_timeout << 16);
      EXPECT_EQ(f.tag, QB_MSG_TAG_ERROR);
      EXPECT_EQ(utcb.error, c.error);
      EXPECT_FALSE(g->has_waiters());
      EXPECT_FALSE(client.in_sender_list());
      EXPECT_EQ(client.state, Mword(Thread_ready));
      EXPECT_TRUE(world.ipcs.empty());
      if (c.snd_timeout)
        EXPECT_EQ(world.armed, (std::vector<Unsigned64>{ 500 + (5 << 3) }));
      else
        EXPECT_TRUE(world.armed.empty());
      client.state = Thread_ready;
    }
}

TEST_F(Gate_test, gate_whose_deletion_began_lets_no_sender_sleep)
{
  Gate *g = make();
  Kobject *reap = nullptr;
  Kobject **tail = &reap;
  g->initiate_deletion(tail);
  Syscall_frame f = call(g->plain(), QB_OP_CALL, QB_CAP_RIGHT_W, tag(0, 1));
  EXPECT_EQ(f.tag, QB_MSG_TAG_ERROR);
  EXPECT_EQ(utcb.error, Mword(QB_IPC_ENOT_EXISTENT));
  EXPECT_EQ(world.sleeps, 0u);
  g->destroy(tail);
}

TEST_F(Gate_test, initiating_deletion_fires_the_servers_deletion_irq_once)
{
  server.has_del_irq = true;
  Gate *g = make(&server, 0x40);
  Kobject *reap = nullptr;
  Kobject **tail = &reap;
  g->ctl()->initiate_deletion(tail);
  EXPECT_EQ(server.del_irq_hits, 1u);
  EXPECT_FALSE(server.del_irq_with_irqs_on);
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_EQ(reap, static_cast<Kobject *>(g));
  g->destroy(tail);
  EXPECT_EQ(server.del_irq_hits, 1u);

  // Unbound: nothing to fire.
  Gate *u = make();
  u->initiate_deletion(tail);
  u->destroy(tail);
}

} // namespace
