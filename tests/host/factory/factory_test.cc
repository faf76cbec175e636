#include "../task/task_fakes.h"
#include "fakes/fakes.h"
#include "objects/base/factory.h"
#include "objects/base/factory_registry.h"
#include "objects/base/kobject_reap_list.h"
#include "qb/err.h"
#include "qb/ipc_error.h"
#include "qb/protocols.h"

namespace {

constexpr Mword S = QB_CAP_RIGHT_S;

// A factory made by the child-factory creator over a plain quota, and a caller
// task whose object receive buffer names slot 9.
class Factory_test : public Task_fixture
{
protected:
  void SetUp() override
  {
    Task_fixture::SetUp();
    Factory_registry::reset_for_test();
    Factory_registry::register_creator(QB_PROTO_FACTORY, Factory::factory_create);
    Factory_registry::register_creator(QB_PROTO_PLAIN_TASK, Task::factory_create_plain);
    caller = new_task();
    Fake_task::caller = caller;
    f = make_child(&quota, 1 << 20);
    receive_into(9);
  }

  Factory *make_child(Memory_quota *parent, Mword limit)
  {
    qb_utcb_t u{};
    u.mr[2] = limit;
    int err = 0;
    unsigned words = 0;
    Kobject_iface *o = Factory::factory_create(parent, nullptr, qb_msg_tag(0, 3, 0, 0), &u, &u, &err, &words);
    return o ? static_cast<Factory *>(static_cast<Kobject *>(o)) : nullptr;
  }

  void receive_into(Mword slot)
  {
    utcb.buf_desc = qb_buf_desc(0, 0, 2, 0);
    utcb.br[2] = QB_RCV_BUF_MAP;
    utcb.br[3] = qb_fpage_obj(slot << 12, 0, 0).raw;
  }

  qb_msg_tag_t create(int kind, unsigned words, Mword w2 = 0, unsigned items = 0)
  {
    utcb.mr[0] = Mword(kind);
    utcb.mr[2] = w2;
    return call(f, S, qb_msg_tag(QB_PROTO_FACTORY, words, items, 0));
  }

  Kobject_iface *slot(Mword i) { return caller->obj_space().lookup(i).obj; }

  Task *caller;
  Factory *f;
};

TEST_F(Factory_test, registry_rejects_bad_and_double_registrations)
{
  EXPECT_THROW(Factory_registry::register_creator(1, Task::factory_create), Fake::Kernel_stop);
  EXPECT_THROW(Factory_registry::register_creator(-26, Task::factory_create), Fake::Kernel_stop);
  EXPECT_THROW(Factory_registry::register_creator(QB_PROTO_FACTORY, Task::factory_create),
               Fake::Kernel_stop);
  Factory_registry::register_creator(-25, Task::factory_create);
  EXPECT_EQ(Factory_registry::creator(-25), Task::factory_create);
  EXPECT_EQ(Factory_registry::creator(-13), nullptr);
  EXPECT_EQ(Factory_registry::creator(-26), nullptr);
}

TEST_F(Factory_test, request_errors)
{
  Mword charged = f->current();
  struct Case { char const *what; int label; Mword rights; unsigned words; unsigned items; int kind; Mword w2; int answer; } cases[] = {
    { "wrong protocol", QB_PROTO_TASK, S, 1, 0, QB_PROTO_PLAIN_TASK, 0, -QB_EBADPROTO },
    { "no S", QB_PROTO_FACTORY, QB_CAP_RIGHT_W, 1, 0, QB_PROTO_PLAIN_TASK, 0, -QB_EPERM },
    { "no words", QB_PROTO_FACTORY, S, 0, 0, QB_PROTO_PLAIN_TASK, 0, -QB_EMSGTOOSHORT },
    { "label without creator", QB_PROTO_FACTORY, S, 1, 0, -13, 0, -QB_ENODEV },
    { "positive label", QB_PROTO_FACTORY, S, 1, 0, 5, 0, -QB_ENODEV },
    { "label below the table", QB_PROTO_FACTORY, S, 1, 0, -26, 0, -QB_ENODEV },
    { "factory too short", QB_PROTO_FACTORY, S, 2, 0, QB_PROTO_FACTORY, 100, -QB_EMSGTOOSHORT },
    { "factory too long", QB_PROTO_FACTORY, S, 4, 0, QB_PROTO_FACTORY, 100, -QB_EMSGTOOLONG },
    { "factory with an item", QB_PROTO_FACTORY, S, 3, 1, QB_PROTO_FACTORY, 100, -QB_EMSGTOOLONG },
    { "limit 0", QB_PROTO_FACTORY, S, 3, 0, QB_PROTO_FACTORY, 0, -QB_ENOMEM },
    { "limit too large", QB_PROTO_FACTORY, S, 3, 0, QB_PROTO_FACTORY, 0x7fffffff, -QB_ENOMEM },
    { "limit above what is left", QB_PROTO_FACTORY, S, 3, 0, QB_PROTO_FACTORY, 1 << 20, -QB_ENOMEM },
  };
  for (auto const &c : cases)
    {
      utcb.mr[0] = Mword(c.kind);
      utcb.mr[2] = c.w2;
      qb_msg_tag_t r = call(f, c.rights, qb_msg_tag(c.label, c.words, c.items, 0));
      EXPECT_EQ(r.raw, qb_msg_tag(c.answer, 0, 0, 0).raw) << c.what;
    }
  EXPECT_EQ(f->current(), charged);
  EXPECT_EQ(slot(9), nullptr);
}

TEST_F(Factory_test, bad_receive_buffers_create_nothing)
{
  struct Case { char const *what; Mword bdr_obj, br2, br3; } cases[] = {
    { "window is a memory flexpage", 2, QB_RCV_BUF_MAP, qb_fpage_mem(0x9000, 12, 0).raw },
    { "no receive item bit", 2, 0x2, qb_fpage_obj(0x9000, 0, 0).raw },
    { "empty register", 2, 0, 0 },
  };
  for (auto const &c : cases)
    {
      utcb.buf_desc = qb_buf_desc(0, 0, c.bdr_obj, 0);
      utcb.br[2] = c.br2;
      utcb.br[3] = c.br3;
      utcb.error = 0;
      qb_msg_tag_t r = create(QB_PROTO_PLAIN_TASK, 1);
      EXPECT_EQ(r.raw, Mword(QB_MSG_TAG_ERROR)) << c.what;
      EXPECT_EQ(utcb.error, QB_IPC_REMSGOVERFLOW) << c.what;
    }
  EXPECT_EQ(slot(9), nullptr);
  // The single-capability form names the slot in the register itself.
  utcb.buf_desc = qb_buf_desc(0, 0, 2, 0);
  utcb.br[2] = qb_rcv_buffer_cap(0x9000, 0);
  EXPECT_EQ(create(QB_PROTO_PLAIN_TASK, 1).raw, qb_msg_tag(0, 0, 1, 0).raw);
  EXPECT_NE(slot(9), nullptr);
}

TEST_F(Factory_test, send_only_creates_nothing)
{
  Mword charged = f->current();
  utcb.mr[0] = Mword(QB_PROTO_PLAIN_TASK);
  Syscall_frame fr{};
  fr.tag = qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0).raw;
  f->invoke(QB_OP_SEND, S, &fr, &utcb);
  EXPECT_EQ(f->current(), charged);
  EXPECT_EQ(slot(9), nullptr);
}

TEST_F(Factory_test, child_factory_reserves_its_limit_and_refunds_when_freed)
{
  Mword before = f->current();
  qb_msg_tag_t r = create(QB_PROTO_FACTORY, 3, 5000);
  EXPECT_EQ(r.raw, qb_msg_tag(0, 0, 1, 0).raw);
  EXPECT_EQ(utcb.mr[0], Mword(QB_RCV_ITEM_CAP_MAPPED));
  EXPECT_EQ(f->current(), before + 5000 + Factory::Charge);

  auto *child = static_cast<Factory *>(static_cast<Kobject *>(slot(9)));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->limit(), 5000u);
  EXPECT_EQ(child->parent(), static_cast<Memory_quota *>(f));

  // An object made through the child is charged to the child only.
  int err;
  unsigned words = 0;
  Kobject_iface *t = Task::factory_create_plain(child, nullptr, qb_msg_tag(0, 1, 0, 0), &utcb, &utcb, &err, &words);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(child->current(), Task::Charge + 32 + 4096u);
  EXPECT_EQ(f->current(), before + 5000 + Factory::Charge);

  // The child's capability goes: it stays while the task is charged to it.
  Kobject_reap_list reap;
  caller->obj_space().entry(9)->clear();
  child->initiate_deletion(reap.tail());
  reap.del();
  EXPECT_TRUE(child->deleted());
  EXPECT_EQ(f->current(), before + 5000 + Factory::Charge);
  EXPECT_EQ(child->current(), Task::Charge + 32 + 4096u);

  // The last object's refund frees the child and refunds the parent.
  delete t;
  EXPECT_EQ(f->current(), before);
}

TEST_F(Factory_test, empty_child_is_freed_at_once)
{
  Mword before = f->current();
  Factory *child = make_child(f, 100);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(f->current(), before + 160);
  Kobject_reap_list reap;
  child->initiate_deletion(reap.tail());
  reap.del();
  EXPECT_EQ(f->current(), before);
}

TEST_F(Factory_test, last_refund_before_put_waits_for_put)
{
  Mword before = f->current();
  Factory *child = make_child(f, 10000);
  int err;
  unsigned words = 0;
  Kobject_iface *t = Task::factory_create_plain(child, nullptr, qb_msg_tag(0, 1, 0, 0), &utcb, &utcb, &err, &words);
  ASSERT_NE(t, nullptr);

  // The reap list's steps by hand, with the object freed during the grace period.
  Kobject_reap_list reap;
  child->initiate_deletion(reap.tail());
  child->destroy(reap.tail());
  EXPECT_FALSE(Task::factory_create_plain(child, nullptr, qb_msg_tag(0, 1, 0, 0), &utcb, &utcb, &err, &words))
      << "a deleted quota charges nothing";
  delete t;
  EXPECT_EQ(f->current(), before + 10000 + Factory::Charge) << "still on the reap list: not freed";
  EXPECT_TRUE(child->put());
  delete static_cast<Kobject *>(child);
  EXPECT_EQ(f->current(), before);
}

TEST_F(Factory_test, creating_into_a_slot_replaces_its_last_capability)
{
  Task *old = Task::create(&quota);
  ASSERT_TRUE(old->initialize());
  put_cap(caller, 9, old);
  Mword with_old = quota.current();
  EXPECT_EQ(qb_msg_tag_label(create(QB_PROTO_PLAIN_TASK, 1)), 0);
  Kobject_iface *n = slot(9);
  ASSERT_NE(n, nullptr);
  EXPECT_NE(Task::from_kobject(n), old);
  // The replaced task was deleted before the reply.
  EXPECT_EQ(quota.current(), with_old - (Task::Charge + 32 + 4096));
}

TEST_F(Factory_test, caller_task_being_deleted)
{
  Mword charged = f->current();
  caller->existence_lock()->invalidate();
  qb_msg_tag_t r = create(QB_PROTO_PLAIN_TASK, 1);
  EXPECT_EQ(r.raw, Mword(QB_MSG_TAG_ERROR));
  EXPECT_EQ(utcb.error, QB_IPC_REMSGOVERFLOW);
  EXPECT_EQ(f->current(), charged) << "the new object was deleted again";
  EXPECT_EQ(caller->ref_cnt(), 1u);
}

TEST_F(Factory_test, creation_failure_reports_the_creators_error)
{
  Factory *tiny = make_child(f, 100);
  Factory *saved = f;
  f = tiny;
  EXPECT_EQ(create(QB_PROTO_PLAIN_TASK, 1).raw, qb_msg_tag(-QB_ENOMEM, 0, 0, 0).raw);
  EXPECT_EQ(tiny->current(), 0u);
  f = saved;
}

TEST_F(Factory_test, root_factory_is_the_root_quota_and_never_goes)
{
  Factory::construct_root();
  Factory *root = Factory::root();
  EXPECT_EQ(Memory_quota::root(), static_cast<Memory_quota *>(root));
  EXPECT_EQ(root->limit(), 0u);
  Kobject_reap_list reap;
  root->initiate_deletion(reap.tail());
  reap.del();
  EXPECT_FALSE(root->deleted());
  EXPECT_TRUE(root->alloc(1u << 30)) << "no limit";
}

} // namespace
