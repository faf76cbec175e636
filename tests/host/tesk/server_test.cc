// The two serving threads' logic over the fake kernel: the foreign server's start and
// its park-and-resume bracket, the main loop's end in "--wait-and-exit" mode, and
// Qb.server_loop binding the command channel into the main loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_kernel.h"
#include "foreign_server.h"
#include "lua_cap.h"
#include "lua_fixture.h"
#include "lua_lib.h"
#include "main_server.h"
#include "qb/err.h"
#include "qb/ops.h"
#include "servers.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace {

enum : qb_cap_sel_t { Factory = 0x2005000, Svr_thread = 0x2031000, Main_thread = 0x2030000, Gate = 0x2040000 };

struct Thread_start_record
{
  void *(*entry)(void *) = nullptr;
  void *arg = nullptr;
  qb_cap_sel_t result = Svr_thread;
} started;

qb_cap_sel_t fake_start(void *(*entry)(void *), void *arg)
{
  started.entry = entry;
  started.arg = arg;
  return started.result;
}

class Foreign_server_test : public testing::Test
{
protected:
  void SetUp() override
  {
    Fake_kernel::reset();
    env.factory = Factory;
    Tavo::set_env(&env);
    started = {};
  }
  void TearDown() override { Tavo::set_env(nullptr); }

  Tavo::Env env{};
};

struct Dummy : Qb::Epiface
{
  qb_msg_tag_t dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) override { return qb_msg_tag(5, 0, 0, 0); }
};

TEST_F(Foreign_server_test, StartsItsThreadAndLetsItServeLast)
{
  Tesk::Foreign_server s(fake_start);
  EXPECT_EQ(started.entry, &Tesk::Foreign_server::thread_main);
  EXPECT_EQ(started.arg, &s);
  auto const &calls = Fake_kernel::calls;
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls[0].mr[0], qb_umword_t(QB_FACTORY_KIND_IRQ_SENDER));
  EXPECT_EQ(calls[1].mr[0], qb_umword_t(QB_FACTORY_KIND_SEMAPHORE));
  EXPECT_EQ(calls[2].mr[0], qb_umword_t(QB_FACTORY_KIND_SEMAPHORE));
  // The wake-up IRQ is bound to the new thread, labelled with the server.
  EXPECT_EQ(calls[3].sel, (s.wake_irq() & QB_CAP_MASK) | QB_OP_CALL);
  EXPECT_EQ(calls[3].proto(), QB_PROTO_KOBJECT);
  EXPECT_EQ(calls[3].mr[1], reinterpret_cast<qb_umword_t>(&s));
  EXPECT_EQ(calls.back().sel, (s.resume_sem() & QB_CAP_MASK) | QB_OP_SEND) << "the go comes last";
  EXPECT_EQ(s.registry()->server_thread(), Svr_thread);
}

TEST_F(Foreign_server_test, AThreadThatCannotStartEndsTheStartUp)
{
  started.result = qb_cap_sel_t(-QB_EAGAIN);
  try
    {
      Tesk::Foreign_server s(fake_start);
      ADD_FAILURE();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_EQ(e.err_no(), -QB_EAGAIN);
      EXPECT_STREQ(e.extra_str(), "could not start server thread");
    }
}

TEST_F(Foreign_server_test, KernelObjectsThatCannotBeMadeRaise)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *) {
    return qb_msg_tag(c.proto() == QB_PROTO_FACTORY && c.mr[0] == qb_umword_t(QB_FACTORY_KIND_SEMAPHORE)
                        ? -QB_ENOMEM : 0, 0, 0, 0);
  };
  EXPECT_THROW(Tesk::Foreign_server s(fake_start), Qb::Runtime_error);
  EXPECT_EQ(started.entry, nullptr) << "no thread without its objects";
}

TEST_F(Foreign_server_test, EveryRegistryChangeIsBracketedByParkAndResume)
{
  Tesk::Foreign_server s(fake_start);
  Dummy d;
  for (bool fails : { false, true })
    {
      Fake_kernel::calls.clear();
      Fake_kernel::answer = [fails](Fake_kernel::Call const &c, qb_utcb_t *) {
        return qb_msg_tag(fails && c.proto() == QB_PROTO_FACTORY ? -QB_ENOMEM : 0, 0, 0, 0);
      };
      qb_cap_sel_t const gate = s.registry()->register_obj(&d);
      EXPECT_EQ(qb_cap_is_invalid(gate), fails);
      auto const &calls = Fake_kernel::calls;
      ASSERT_GE(calls.size(), 4u);
      EXPECT_EQ(calls[0].sel, (s.wake_irq() & QB_CAP_MASK) | QB_OP_SEND);
      EXPECT_EQ(calls[1].sel, (s.parked_sem() & QB_CAP_MASK) | QB_OP_CALL);
      EXPECT_EQ(calls[1].proto(), QB_PROTO_SEMAPHORE);
      EXPECT_EQ(calls[2].proto(), QB_PROTO_FACTORY);
      EXPECT_EQ(calls.back().sel, (s.resume_sem() & QB_CAP_MASK) | QB_OP_SEND);
    }
  Fake_kernel::answer = nullptr;
  ASSERT_FALSE(qb_cap_is_invalid(s.registry()->register_obj(&d)));
  EXPECT_EQ(qb_msg_tag_label(s.dispatch_one(qb_msg_tag(0, 0, 0, 0), reinterpret_cast<qb_umword_t>(&d),
                                            qb_utcb())), 5);
  Fake_kernel::calls.clear();
  s.registry()->unregister_obj(&d);
  EXPECT_EQ(Fake_kernel::calls.front().sel, (s.wake_irq() & QB_CAP_MASK) | QB_OP_SEND);
  EXPECT_EQ(Fake_kernel::calls.back().sel, (s.resume_sem() & QB_CAP_MASK) | QB_OP_SEND);
  EXPECT_EQ(qb_msg_tag_label(s.dispatch_one(qb_msg_tag(0, 0, 0, 0), reinterpret_cast<qb_umword_t>(&d),
                                            qb_utcb())), -QB_EBADPROTO);
}

TEST_F(Foreign_server_test, TheParkedThreadSaysSoThenWaits)
{
  Tesk::Foreign_server s(fake_start);
  Fake_kernel::calls.clear();
  s.handle_irq();
  ASSERT_EQ(Fake_kernel::calls.size(), 2u);
  EXPECT_EQ(Fake_kernel::calls[0].sel, (s.parked_sem() & QB_CAP_MASK) | QB_OP_SEND);
  EXPECT_EQ(Fake_kernel::calls[1].sel, (s.resume_sem() & QB_CAP_MASK) | QB_OP_CALL);
}

TEST_F(Foreign_server_test, TheProgramsEndParksTheThreadThenDeletesIt)
{
  Tesk::Foreign_server s(fake_start);
  Fake_kernel::calls.clear();
  s.stop();
  auto const &calls = Fake_kernel::calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].sel, (s.wake_irq() & QB_CAP_MASK) | QB_OP_SEND);
  EXPECT_EQ(calls[1].sel, (s.parked_sem() & QB_CAP_MASK) | QB_OP_CALL);
  EXPECT_EQ(calls[2].proto(), QB_PROTO_TASK);
  EXPECT_EQ(calls[2].mr[1], 0xc0000000u) << "the thread object goes";
  EXPECT_EQ(calls[2].mr[2] & QB_CAP_MASK, qb_umword_t(Svr_thread));
  s.stop();
  EXPECT_EQ(calls.size(), 3u) << "a second end has no thread to park";
}

class Main_loop_test : public testing::Test
{
protected:
  void SetUp() override
  {
    Fake_kernel::reset();
    env.factory = Factory;
    env.main_thread = Main_thread;
    Tavo::set_env(&env);
    Tesk::main_server = &server;
    Tesk::live_programs = 0;
    Lua::init_cap_types(lua.L);
    Lua::Lib::init_all(lua.L);
    // A gate to serve the channel on.
    lua_getfield(lua.L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(lua.L, -1, "Qb");
    Lua::set_cap_field(lua.L, "gate", 0, Gate);
    lua_settop(lua.L, 0);
    ASSERT_EQ("", lua.run("Qb = require 'Qb'"));
  }
  void TearDown() override
  {
    Tesk::main_server = nullptr;
    Tavo::set_env(nullptr);
  }

  Tavo::Env env{};
  Qb::Counting_cap_alloc_iface slots;
  Tesk::Main_server server{ Main_thread, Factory, &slots };
  Lua_state lua;
};

TEST_F(Main_loop_test, WaitAndExitEndsWhenNoProgramIsLive)
{
  EXPECT_THROW(Tesk::server_loop(true), Tesk::App_termination);
  EXPECT_TRUE(Fake_kernel::calls_with(QB_SEL_OPEN_WAIT).empty()) << "before the first wait";
}

TEST_F(Main_loop_test, ANestedServerLoopReturnsAndUnbindsItsDispatcher)
{
  server.entered = true;
  EXPECT_EQ("", lua.run("assert(select('#', Qb.server_loop(Qb.gate)) == 0)"));
  auto const binds = Fake_kernel::calls_to(Gate);
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0].proto(), QB_PROTO_KOBJECT);
  qb_umword_t const label = binds[0].mr[1];
  EXPECT_EQ(server.registry()->object_of(label), nullptr) << "unregistered again";
}

TEST_F(Main_loop_test, ARefusedBindingIsALuaError)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *) {
    return qb_msg_tag((c.sel & QB_CAP_MASK) == Gate ? -QB_EINVAL : 0, 0, 0, 0);
  };
  std::string const e = lua.run("Qb.server_loop(Qb.gate)");
  EXPECT_NE(e.find("Register command dispatcher endpoint."), std::string::npos) << e;
  EXPECT_FALSE(server.entered);
}

TEST_F(Main_loop_test, TheChannelIsServedByTheMainLoop)
{
  // The request comes once the dispatcher is bound, to its label with the write right.
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *) {
    if ((c.sel & QB_CAP_MASK) == Gate && c.proto() == QB_PROTO_KOBJECT)
      {
        std::vector<qb_umword_t> words{ 0, 11, 0, 0, 0 };
        std::memcpy(&words[2], "return 6*7", 11);
        Fake_kernel::push_request(0, c.mr[1] | 1, words);
      }
    return qb_msg_tag(0, 0, 0, 0);
  };
  lua.run("Qb.server_loop(Qb.gate)");   // ends when the fake kernel has no more requests
  auto const replies = Fake_kernel::calls_with(QB_SEL_REPLY_AND_WAIT);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].proto(), 0);
  ASSERT_EQ(replies[0].mr.size(), 1u);
  EXPECT_EQ(replies[0].mr[0], qb_umword_t(2 | '4' << 16 | '2' << 24));
}

}
