// The handle of a program started from Lua over a real record and the fake kernel:
// state, exit code, wait, kill, the exit handler and the handle's comparisons.
#include <gtest/gtest.h>

#include "fake_kernel.h"
#include "ipc/server.h"
#include "lua_app_task.h"
#include "lua_fixture.h"
#include "servers.h"
#include "sys/dbg.h"
#include "sys/env.h"

namespace {

enum : qb_cap_sel_t { Factory = 0x2005000, Rm_fab = 0x2020000, Main_thread = 0x2030000, Svr_thread = 0x2031000 };

class Handle_test : public testing::Test
{
protected:
  void SetUp() override
  {
    Fake_kernel::reset();
    env.factory = Factory;
    Tavo::set_env(&env);
    Tesk::servers = { main.registry(), foreign.registry() };
    Tesk::live_programs = 0;
  }
  void TearDown() override
  {
    lua_close(lua.L);
    lua.L = luaL_newstate();    // every handle collected
    EXPECT_EQ(Tesk::live_programs, 0);
    Tesk::servers = {};
    Tavo::set_env(nullptr);
  }

  // A running program's record, its handle as the global name.
  Lua::Lua_app_task *start(char const *name)
  {
    auto *t = new Lua::Lua_app_task(lua.L, Rm_fab);
    t->start_running();
    Lua::push_app_handle(lua.L, t);
    lua_setglobal(lua.L, name);
    return t;
  }

  void exits(App_task *t, qb_umword_t code)
  {
    t->parent_receiver()->notify_exit(code);
    t->handle_irq();
  }

  Tavo::Env env{};
  Qb::Counting_cap_alloc_iface caps;
  Tavo::Util::Registry_server main{ Main_thread, Factory, &caps };
  Tavo::Util::Registry_server foreign{ Svr_thread, Factory, &caps };
  Lua_state lua;
};

TEST_F(Handle_test, ExitReachesTheHandlerAndTheHandle)
{
  App_task *t = start("H");
  EXPECT_EQ("", lua.run(R"(
    assert(H:state() == "running" and H:exit_code() == nil)
    assert(H:exit_handler(function(c) CODE = c end) == true)
    local ok, e = pcall(H.exit_handler, H, print)
    assert(not ok and e:find("exit_handler callback already registered", 1, true))
    ok, e = pcall(H.exit_handler, H, 5)
    assert(not ok))"));
  exits(t, 3);
  EXPECT_EQ("", lua.run(R"(
    assert(CODE == 3 and H:state() == "zombie" and H:exit_code() == 3)
    assert(H:wait() == 3)
    assert(H:wait() == nil and H:state() == nil and H:kill() == nil, "consumed")
    local called
    assert(H:exit_handler(function(c) called = { c } end) == false and called[1] == nil))"));
}

TEST_F(Handle_test, KillGivesKilledAndTheHandlerNil)
{
  start("H");
  EXPECT_EQ("", lua.run(R"(
    H:exit_handler(function(c) GOT = { c } end)
    assert(H:kill() == "killed" and GOT and GOT[1] == nil))"));
}

TEST_F(Handle_test, AHandlerOfAZombieRunsAtOnce)
{
  App_task *t = start("H");
  exits(t, 9);
  EXPECT_EQ("", lua.run(R"(
    assert(H:exit_handler(function(c) GOT = c end) == false and GOT == 9)
    assert(H:kill() == 9))"));
}

TEST_F(Handle_test, HandlesCompareByRecord)
{
  Lua::Lua_app_task *t = start("A");
  Lua::push_app_handle(lua.L, t);
  lua_setglobal(lua.L, "A2");
  start("B");
  EXPECT_EQ("", lua.run("assert(A == A2 and A ~= B and (A < B) ~= (B < A) and A <= A2)"));
  EXPECT_EQ("", lua.run("A:kill(); B:kill()"));
}

TEST_F(Handle_test, AFailingHandlerIsReported)
{
  App_task *t = start("H");
  qb_debug_level = 2;
  EXPECT_EQ("", lua.run("H:exit_handler(function() error('in handler') end)"));
  testing::internal::CaptureStdout();
  exits(t, 1);
  std::string const out = testing::internal::GetCapturedStdout();
  qb_debug_level = 0;
  EXPECT_EQ(out.find("Tesk: ERROR: lua error: test:1: in handler.\n"), 0u) << out;
  EXPECT_EQ(lua_gettop(lua.L), 0);
}

}
