// Application records over the fake kernel: exit notices, the IRQ that finishes them,
// wait, kill, a second notice, and construction failing at every step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_task.h"
#include "fake_kernel.h"
#include "ipc/server.h"
#include "qb/err.h"
#include "qb/ops.h"
#include "servers.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace {

enum : qb_cap_sel_t { Factory = 0x2005000, Rm_fab = 0x2020000, Main_thread = 0x2030000, Svr_thread = 0x2031000 };

// Counts its exits; tells when it is deleted.
struct Probe_task : App_task
{
  Probe_task(qb_cap_sel_t fab, int *exits, bool *deleted) : App_task(fab), exits(exits), deleted(deleted) {}
  ~Probe_task() override { *deleted = true; }
  void on_exit() override
  {
    ++*exits;
    codes.push_back(exit_code_valid() ? int(exit_code()) : -1);
  }
  int *exits;
  bool *deleted;
  std::vector<int> codes;
};

class App_task_test : public testing::Test
{
protected:
  void SetUp() override
  {
    Fake_kernel::reset();
    env.factory = Factory;
    Tavo::set_env(&env);
    Tesk::servers = { main.registry(), foreign.registry() };
    Tesk::live_programs = 0;
    probe = Tavo::Util::cap_alloc().alloc();
    Tavo::Util::cap_alloc().free(probe);
  }
  void TearDown() override
  {
    Tesk::servers = {};
    Tavo::set_env(nullptr);
    // Every slot taken by a record came back.
    qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
    EXPECT_EQ(s, probe);
    Tavo::Util::cap_alloc().free(s);
  }

  Probe_task *start()
  {
    auto *t = new Probe_task(Rm_fab, &exits, &deleted);
    t->take_ref();      // the handle's
    t->start_running();
    return t;
  }

  qb_msg_tag_t signal(App_task *t, qb_umword_t sig, qb_umword_t value, unsigned words = 3)
  {
    qb_utcb_t *u = qb_utcb();
    u->mr[0] = 0;
    u->mr[1] = sig;
    u->mr[2] = value;
    return t->parent_receiver()->dispatch(qb_msg_tag(TAVO_PROTO_PARENT, words, 0, 0), 0, u);
  }

  // The capabilities deleted from the init program's task, in order.
  std::vector<qb_cap_sel_t> deleted_caps() const
  {
    std::vector<qb_cap_sel_t> v;
    for (auto const &c : Fake_kernel::calls_to(QB_BASE_TASK_CAP))
      if (c.proto() == QB_PROTO_TASK && c.mr.size() >= 3 && c.mr[1] == 0xc0000000)
        v.push_back(c.mr[2] & QB_CAP_MASK);
    return v;
  }
  unsigned deletes() const { return unsigned(deleted_caps().size()); }

  Tavo::Env env{};
  Qb::Counting_cap_alloc_iface caps;
  Tavo::Util::Registry_server main{ Main_thread, Factory, &caps };
  Tavo::Util::Registry_server foreign{ Svr_thread, Factory, &caps };
  qb_cap_sel_t probe;
  int exits = 0;
  bool deleted = false;
};

TEST_F(App_task_test, ExitNoticeThenIrq)
{
  Probe_task *t = start();
  EXPECT_EQ(Tesk::live_programs, 1);
  EXPECT_NE(main.registry()->object_of(reinterpret_cast<qb_umword_t>(t)), nullptr);
  EXPECT_NE(foreign.registry()->object_of(reinterpret_cast<qb_umword_t>(t->parent_receiver())), nullptr);
  qb_cap_sel_t const sem = t->parent_receiver()->wait_sem(), irq = t->obj_cap();
  qb_cap_sel_t const task = t->task_cap(), thread = t->thread_cap(), rm = t->rm_cap();

  Fake_kernel::calls.clear();
  EXPECT_EQ(qb_msg_tag_label(signal(t, 0, 3)), -QB_ENOREPLY);
  // The semaphore first, the IRQ second, neither may block.
  ASSERT_EQ(Fake_kernel::calls.size(), 2u);
  EXPECT_EQ(Fake_kernel::calls[0].sel, (sem & QB_CAP_MASK) | QB_OP_SEND);
  EXPECT_EQ(Fake_kernel::calls[1].sel, (irq & QB_CAP_MASK) | QB_OP_SEND);
  EXPECT_EQ(Fake_kernel::calls[1].to.raw, qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO).raw);
  EXPECT_EQ(t->state(), App_task::Running) << "the main thread finishes the exit";

  t->handle_irq();
  EXPECT_EQ(t->state(), App_task::Zombie);
  EXPECT_EQ(t->exit_code(), 3u);
  EXPECT_EQ(Tesk::live_programs, 0);
  // The thread before its task: it must not run again in a task without memory.
  EXPECT_EQ(deleted_caps(), (std::vector<qb_cap_sel_t>{ thread, task, rm }));
  EXPECT_EQ(main.registry()->object_of(reinterpret_cast<qb_umword_t>(t)), nullptr);
  EXPECT_EQ(foreign.registry()->object_of(reinterpret_cast<qb_umword_t>(t->parent_receiver())), nullptr);
  t->handle_irq();
  t->kill();
  t->wait();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(t->codes, std::vector<int>{ 3 });
  EXPECT_FALSE(deleted) << "the handle still holds it";
  t->drop_ref();
  EXPECT_TRUE(deleted);
}

TEST_F(App_task_test, ExitDuringWaitWakesTheWaiter)
{
  Probe_task *t = start();
  qb_cap_sel_t const sem = t->parent_receiver()->wait_sem();
  Fake_kernel::answer = [t, sem](Fake_kernel::Call const &c, qb_utcb_t *) {
    if (c.sel == ((sem & QB_CAP_MASK) | QB_OP_CALL) && c.proto() == QB_PROTO_SEMAPHORE)
      t->parent_receiver()->notify_exit(7);    // "tesk-svr" takes the notice meanwhile
    return qb_msg_tag(0, 0, 0, 0);
  };
  t->wait();
  EXPECT_EQ(t->state(), App_task::Zombie);
  EXPECT_EQ(t->exit_code(), 7u);
  t->handle_irq();    // the IRQ arriving later finds a zombie
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(Tesk::live_programs, 0);
  t->drop_ref();
  EXPECT_TRUE(deleted);
}

TEST_F(App_task_test, KillEndsARunningProgramWithoutACode)
{
  Probe_task *t = start();
  t->kill();
  EXPECT_EQ(t->state(), App_task::Zombie);
  EXPECT_FALSE(t->exit_code_valid());
  EXPECT_EQ(t->codes, std::vector<int>{ -1 });
  EXPECT_EQ(deletes(), 3u);
  EXPECT_EQ(Tesk::live_programs, 0);
  // The self reference went with the kill; the handle's is the last.
  t->drop_ref();
  EXPECT_TRUE(deleted);
}

TEST_F(App_task_test, ASecondNoticeOverwritesTheValueAndTheIrqActsOnce)
{
  Probe_task *t = start();
  signal(t, 0, 1);
  signal(t, 0, 2);
  t->handle_irq();
  t->handle_irq();
  EXPECT_EQ(t->codes, std::vector<int>{ 2 });
  t->drop_ref();
}

TEST_F(App_task_test, ParentProtocol)
{
  Probe_task *t = start();
  Fake_kernel::calls.clear();
  EXPECT_EQ(qb_msg_tag_label(signal(t, 1, 0)), 0) << "another signal is answered";
  EXPECT_EQ(qb_msg_tag_label(signal(t, 0, 0, 2)), -QB_EMSGTOOSHORT);
  qb_utcb()->mr[0] = 1;
  EXPECT_EQ(qb_msg_tag_label(t->parent_receiver()->dispatch(qb_msg_tag(TAVO_PROTO_PARENT, 3, 0, 0), 0,
                                                             qb_utcb())), -QB_ENOSYS);
  EXPECT_EQ(qb_msg_tag_label(t->parent_receiver()->dispatch(qb_msg_tag(TAVO_PROTO_PARENT, 60, 2, 0), 0,
                                                             qb_utcb())), -QB_EMSGTOOSHORT);
  qb_utcb()->mr[0] = 1;
  qb_utcb()->mr[1] = 0;
  qb_msg_tag_t const m = t->parent_receiver()->dispatch(qb_msg_tag(QB_PROTO_META, 2, 0, 0), 0, qb_utcb());
  EXPECT_EQ(qb_msg_tag_label(m), 0);
  EXPECT_STREQ(reinterpret_cast<char const *>(&qb_utcb()->mr[2]), "N4Tavo6ParentE");
  EXPECT_TRUE(Fake_kernel::calls.empty()) << "nothing was triggered";
  EXPECT_EQ(t->state(), App_task::Running);
  t->kill();
  t->drop_ref();
}

TEST_F(App_task_test, AFailedConstructionLeavesNothingBehind)
{
  struct Case
  {
    char const *text;
    std::function<bool(Fake_kernel::Call const &)> fails;
  } const cases[] = {
    { "Parent_receiver wait sem", [](auto const &c) {
        return c.proto() == QB_PROTO_FACTORY && c.mr[0] == qb_umword_t(QB_FACTORY_KIND_SEMAPHORE); } },
    { "allocating new region map", [](auto const &c) { return (c.sel & QB_CAP_MASK) == Rm_fab; } },
    { "register App_task irq", [](auto const &c) {
        return c.proto() == QB_PROTO_FACTORY && c.mr[0] == qb_umword_t(QB_FACTORY_KIND_IRQ_SENDER); } },
    { "register App_task parent rcv", [](auto const &c) {
        return c.proto() == QB_PROTO_FACTORY && c.mr[0] == qb_umword_t(QB_FACTORY_KIND_GATE); } },
  };
  for (auto const &c : cases)
    {
      auto fails = c.fails;
      Fake_kernel::answer = [fails](Fake_kernel::Call const &call, qb_utcb_t *) {
        return qb_msg_tag(fails(call) ? -QB_ENOMEM : 0, 0, 0, 0);
      };
      try
        {
          new Probe_task(Rm_fab, &exits, &deleted);
          ADD_FAILURE() << c.text;
        }
      catch (Qb::Runtime_error const &e)
        {
          EXPECT_STREQ(e.extra_str(), c.text);
        }
      EXPECT_EQ(Tesk::live_programs, 0) << c.text;
      qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
      EXPECT_EQ(s, probe) << c.text << ": every slot came back";
      Tavo::Util::cap_alloc().free(s);
    }
  EXPECT_EQ(exits, 0);
}

TEST_F(App_task_test, AllocatorExhausted)
{
  std::vector<qb_cap_sel_t> taken;
  for (qb_cap_sel_t s; !qb_cap_is_invalid(s = Tavo::Util::cap_alloc().alloc());)
    taken.push_back(s);
  Tavo::Util::cap_alloc().free(taken.back());
  Tavo::Util::cap_alloc().free(taken[taken.size() - 2]);
  taken.resize(taken.size() - 2);
  try
    {
      new Probe_task(Rm_fab, &exits, &deleted);
      ADD_FAILURE();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_EQ(e.err_no(), -QB_ENOMEM);
      EXPECT_STREQ(e.extra_str(), "allocating region-map cap");
    }
  for (qb_cap_sel_t s : taken)
    Tavo::Util::cap_alloc().free(s);
}

}
