// Qb.exec over the fake kernel and a recording launcher: what the start environment
// gives the launch, its defaults and errors, and that a failed start leaves nothing.
#include <gtest/gtest.h>

#include "fake_kernel.h"
#include "ipc/server.h"
#include "lua_app_task.h"
#include "lua_cap.h"
#include "lua_exec.h"
#include "lua_fixture.h"
#include "servers.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace {

enum : qb_cap_sel_t
{
  Log = 0x2003000, Mem = 0x2002000, Factory = 0x2005000, Sched = 0x2006000, Own = 0x2060000,
  Main_thread = 0x2030000, Svr_thread = 0x2031000,
};

struct Recording_launcher : Lua::Program_launcher
{
  void start(Lua::Exec_params const &p, Lua::Lua_app_task &t) override
  {
    args = p.args;
    env = p.env;
    base = p.base;
    itas_base = p.itas_base;
    tavo_dbg = p.tavo_dbg;
    log = p.log;
    mem = p.mem;
    first_free = p.first_free;
    names = p.caps.entries().size();
    task = &t;
    if (fail)
      throw Qb::Runtime_error(fail, "run thread");
  }
  std::vector<std::string> args, env;
  qb_addr_t base = 0, itas_base = 0;
  qb_umword_t tavo_dbg = 0;
  Lua::Exec_cap log, mem;
  qb_cap_sel_t first_free = 0;
  size_t names = 0;
  Lua::Lua_app_task *task = nullptr;
  int fail = 0;
};

class Exec_test : public testing::Test
{
protected:
  void SetUp() override
  {
    Fake_kernel::reset();
    env.log = Log;
    env.mem_alloc = Mem;
    env.factory = Factory;
    env.scheduler = Sched;
    env.dbg_events = QB_INVALID_CAP;
    Tavo::set_env(&env);
    Tesk::servers = { main.registry(), foreign.registry() };
    Tesk::live_programs = 0;
    Lua::program_launcher = &launcher;
    Lua::init_cap_types(lua.L);
    Lua::Lib_exec().init(lua.L);
    lua_getfield(lua.L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(lua.L, -1, "Qb");
    Lua::set_cap_field(lua.L, "own", 0, Own);
    lua_settop(lua.L, 0);
    ASSERT_EQ("", lua.run("Qb = require 'Qb'"));
    probe = Tavo::Util::cap_alloc().alloc();
    Tavo::Util::cap_alloc().free(probe);
  }
  void TearDown() override
  {
    lua_close(lua.L);
    lua.L = luaL_newstate();
    EXPECT_EQ(Tesk::live_programs, 0);
    qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
    EXPECT_EQ(s, probe) << "every slot came back";
    Tavo::Util::cap_alloc().free(s);
    Lua::program_launcher = nullptr;
    Tesk::servers = {};
    Tavo::set_env(nullptr);
  }

  Tavo::Env env{};
  Qb::Counting_cap_alloc_iface caps;
  Tavo::Util::Registry_server main{ Main_thread, Factory, &caps };
  Tavo::Util::Registry_server foreign{ Svr_thread, Factory, &caps };
  Recording_launcher launcher;
  Lua_state lua;
  qb_cap_sel_t probe = 0;
};

TEST_F(Exec_test, WhatTheLaunchGets)
{
  EXPECT_EQ("", lua.run(R"(
    local h = Qb.exec({ base = "4096", tavo_dbg = 2, log = function() return Qb.own:m("rw") end,
                        caps = { a = Qb.own, b = 7 } }, "rom/hello", "a", nil, 5, { X = "1" })
    assert(h:state() == "running")
    assert(h:kill() == "killed"))"));
  EXPECT_EQ(launcher.args, (std::vector<std::string>{ "rom/hello", "a", "5" }));
  EXPECT_EQ(launcher.env, std::vector<std::string>{ "X=1" });
  EXPECT_EQ(launcher.base, 4096u);
  EXPECT_EQ(launcher.itas_base, 4096u) << "the runtime's base follows the program's";
  EXPECT_EQ(launcher.tavo_dbg, 2u);
  EXPECT_EQ(launcher.log.sel, Own);
  EXPECT_EQ(launcher.log.rights, 5u);
  EXPECT_EQ(launcher.mem.sel, Mem);
  EXPECT_EQ(launcher.mem.rights, 7u) << "a default goes with all rights";
  EXPECT_EQ(launcher.names, 1u);
  EXPECT_EQ(launcher.first_free, 0x17000u);
}

TEST_F(Exec_test, ATableAsTheOnlyArgumentIsNoEnvironment)
{
  std::string const e = lua.run("Qb.exec({}, {})");
  EXPECT_NE(e.find("bad argument #2"), std::string::npos) << e;
  EXPECT_EQ("", lua.run("Qb.exec({}, 'rom/hello', {}):kill()"));
  EXPECT_TRUE(launcher.env.empty());
  EXPECT_EQ(launcher.args.size(), 1u);
}

TEST_F(Exec_test, ErrorsBeforeAnyRecord)
{
  struct Case
  {
    char const *code, *error;
  } const cases[] = {
    { "Qb.exec({ log = 42 }, 'rom/hello')", "error: capability expected 'log'\n" },
    { "Qb.exec({ scheduler = {} }, 'rom/hello')", "error: capability expected 'scheduler'\n" },
    { "Qb.exec({ caps = { seventeen_chars_xx = Qb.own } }, 'rom/hello')",
      "Capability name 'seventeen_chars_xx' too long" },
  };
  for (auto const &c : cases)
    {
      std::string const e = lua.run(c.code);
      EXPECT_NE(e.find(c.error), std::string::npos) << e;
    }
  EXPECT_EQ(launcher.task, nullptr);
}

TEST_F(Exec_test, AFailedStartLeavesNothing)
{
  launcher.fail = -QB_EBADPROTO;
  std::string const e = lua.run("Qb.exec({ caps = { a = Qb.own } }, 'rom/hello')");
  EXPECT_EQ(e.find("test:1: could not create process: Invalid protocol (run thread: -39)"), 0u) << e;
  Lua::program_launcher = nullptr;
  std::string const none = lua.run("Qb.exec({}, 'rom/hello')");
  EXPECT_NE(none.find("could not create process: Invalid request (program launch: -38)"), std::string::npos)
    << none;
}

TEST_F(Exec_test, AFailedRecordLeavesNothing)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *) {
    return qb_msg_tag((c.sel & QB_CAP_MASK) == Mem ? -QB_ENOMEM : 0, 0, 0, 0);
  };
  std::string const e = lua.run("Qb.exec({}, 'rom/hello')");
  EXPECT_NE(e.find("could not create process: Insufficient memory (allocating new region map: -12)"),
            std::string::npos) << e;
  EXPECT_EQ(launcher.task, nullptr);
}

}
