// The module "Qb" over the fake kernel: capability values, their rights and classes,
// the meta-protocol lookup, name-space queries and registrations, factory create,
// the environment and sleeping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_kernel.h"
#include "lua_cap.h"
#include "lua_fixture.h"
#include "lua_cap_types.h"
#include "lua_exec.h"
#include "lua_lib.h"
#include "main_server.h"
#include "lua_util.h"
#include "qb/err.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/dbg.h"
#include "sys/env.h"

namespace {

// Outside the allocator's range (4096 slots from 0), so never counted.
enum : qb_cap_sel_t
{
  Parent = 0x2000000, Rm = 0x2001000, Mem = 0x2002000, Log = 0x2003000, Factory = 0x2005000,
  Sched = 0x2006000, Rom = 0x2010000, Other = 0x2011000, Long_name = 0x2012000, New_log = 0x2013000,
};

Tavo::Env_cap_entry entry(qb_cap_sel_t cap, char const *name)
{
  Tavo::Env_cap_entry e{ cap, 0, {} };
  std::strncpy(e.name, name, sizeof e.name);
  return e;
}

// Answers the meta protocol with name; everything else with label 0.
qb_msg_tag_t answer_meta(qb_utcb_t *u, char const *name)
{
  unsigned const n = unsigned(std::strlen(name)) + 1;
  u->mr[0] = 0;
  u->mr[1] = n;
  std::memcpy(&u->mr[2], name, n);
  return qb_msg_tag(0, 2 + (n + 3) / 4, 0, 0);
}

class Qb_test : public testing::Test
{
protected:
  void SetUp() override
  {
    Fake_kernel::reset();
    qb_debug_level = 2;
    caps[0] = entry(Rom, "rom");
    caps[1] = entry(Other, "other");
    caps[2] = entry(Long_name, "sixteen_chars_xx");
    caps[3] = entry(New_log, "log");
    caps[4] = Tavo::Env_cap_entry{ QB_INVALID_CAP, Tavo::Env_cap_entry::End_flags, {} };
    env = Tavo::Env{ Parent, Rm, Mem, Log, 0x2004000, Factory, Sched, QB_INVALID_CAP, QB_INVALID_CAP,
                     0, 0, 0, reinterpret_cast<qb_addr_t>(caps) };
    Tavo::set_env(&env);
    Lua::init_cap_types(lua.L);
    Lua::Lib::init_all(lua.L);
    ASSERT_EQ("", lua.run("Qb = require 'Qb'"));
  }
  void TearDown() override
  {
    Tavo::set_env(nullptr);
    qb_debug_level = 0;
  }

  std::vector<Fake_kernel::Call> meta_calls() const
  {
    std::vector<Fake_kernel::Call> r;
    for (auto const &c : Fake_kernel::calls)
      if (c.proto() == QB_PROTO_META)
        r.push_back(c);
    return r;
  }

  Tavo::Env_cap_entry caps[5];
  Tavo::Env env;
  Lua_state lua;
};

TEST_F(Qb_test, EnvironmentHoldsTheFixedAndTheNamedCapabilities)
{
  EXPECT_EQ("", lua.run(R"lua(
    local E = Qb.Env
    for _, k in ipairs { "parent", "mem_alloc", "rm", "log", "factory", "scheduler", "rom", "other",
                         "sixteen_chars_xx" } do
      assert(E[k] and E[k]:m() == 7, k)
    end
    assert(tostring(E.log):find("^Qb::Cap<void>%[0x2013000%] r=0x7 f="), tostring(E.log))
    assert(tostring(E.factory):find("^Qb::Cap<N2Qb7FactoryE>"))
    assert(E.dbg_events == nil and E.itas == nil and E.main_thread == nil))lua"));
}

TEST_F(Qb_test, RightsOfStringsAndNumbers)
{
  EXPECT_EQ("", lua.run(R"lua(
    local rom = Qb.Env.rom
    local cases = { { "RW", 5 }, { "", 4 }, { "r", 4 }, { "rwd", 13 }, { "ws", 7 }, { "x?", 4 },
                    { 0, 4 }, { 1, 5 }, { 8, 12 }, { 0x1ff, 0xff } }
    for _, c in ipairs(cases) do
      local v = rom:m(c[1])
      assert(v:rights() == c[2] & 0xf, tostring(c[1]))
      assert(tostring(v):find("r=" .. string.format("0x%x", c[2]), 1, true), tostring(c[1]))
    end
    local n = rom:mode("n")
    assert(n:m() == 4 and tostring(n):find("r=0x14", 1, true))
    local five = rom:m(5)
    assert(five:m(5) == five and five:m("rw") == five, "same rights give the same value")
    assert(rom:m(7) == rom)
    local s = rom:svr()
    assert(tostring(s):find("r=0xef", 1, true) and s:svr() == s)
    assert(rom:m("r") ~= rom:m("r"), "no __eq: two values compare unequal"))lua"));
}

TEST_F(Qb_test, ClassesComeFromTheMetaProtocolOnceAndAreShared)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if (c.proto() == QB_PROTO_META)
      return answer_meta(u, "N4Tavo9NamespaceE");
    return qb_msg_tag(0, 0, 0, 0);
  };
  EXPECT_EQ("", lua.run(R"lua(
    local rom = Qb.Env.rom
    assert(tostring(rom):find("^Qb::Cap<void>"))
    assert(type(rom.q) == "function")
    assert(tostring(rom):find("^Qb::Cap<N4Tavo9NamespaceE>"))
    assert(rom.query and rom:m("r").q, "copies share the class"))lua"));
  auto const metas = meta_calls();
  ASSERT_EQ(metas.size(), 1u);
  auto const &c = metas[0];
  EXPECT_EQ(c.sel, Rom | QB_OP_CALL);
  EXPECT_EQ(c.mr, (std::vector<qb_umword_t>{ 1, 0 }));
  EXPECT_NE(qb_timeout_rcv(c.to), QB_TIMEOUT_NEVER) << "a lookup must not wait for ever";
  EXPECT_NE(qb_timeout_snd(c.to), QB_TIMEOUT_NEVER);
}

TEST_F(Qb_test, MetaProtocolFailuresLeaveTheValueClassless)
{
  struct Case
  {
    char const *what;
    std::function<qb_msg_tag_t(qb_utcb_t *)> reply;
    int err;
  } const cases[] = {
    { "refused", [](qb_utcb_t *) { return qb_msg_tag(-QB_EBADPROTO, 0, 0, 0); }, -39 },
    { "ipc error", [](qb_utcb_t *u) { u->error = 3; return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR); }, -2003 },
    { "one word", [](qb_utcb_t *u) { u->mr[1] = 4; return qb_msg_tag(0, 1, 0, 0); }, -1001 },
    { "empty name", [](qb_utcb_t *u) { u->mr[1] = 0; return qb_msg_tag(0, 3, 0, 0); }, -1001 },
    { "name too long", [](qb_utcb_t *u) { u->mr[1] = 5; return qb_msg_tag(0, 3, 0, 0); }, -1001 },
    { "too many items", [](qb_utcb_t *u) { u->mr[1] = 4; return qb_msg_tag(0, 3, 32, 0); }, -1001 },
    { "unknown name", [](qb_utcb_t *u) { return answer_meta(u, "N3Foo3BarE"); }, 0 },
  };
  for (auto const &c : cases)
    {
      auto reply = c.reply;
      Fake_kernel::answer = [reply](Fake_kernel::Call const &, qb_utcb_t *u) { return reply(u); };
      testing::internal::CaptureStdout();
      EXPECT_EQ("", lua.run("assert(Qb.Env.other.q == nil)")) << c.what;
      std::string const out = testing::internal::GetCapturedStdout();
      if (c.err)
        EXPECT_EQ(out, "Tesk[lua]: Warning: Capability 2011000 does not support the meta protocol: "
                       + std::to_string(c.err) + "\n") << c.what;
      else
        EXPECT_EQ(out, "") << c.what;
    }
  // Every lookup tried again.
  EXPECT_EQ(meta_calls().size(), std::size(cases));
}

TEST_F(Qb_test, CastMakesAValueOfAnotherClass)
{
  EXPECT_EQ("", lua.run(R"lua(
    local f = Qb.__cast(-15, Qb.Env.rom)
    assert(f._CLASS_NAME == "N2Qb7FactoryE" and f.create)
    assert(tostring(Qb.Env.rom):find("^Qb::Cap<void>"), "the value cast keeps its class")
    assert(Qb.__cast("N4Tavo9NamespaceE", function() return Qb.Env.log end).q)
    assert(Qb.__cast(0x7777, Qb.Env.rom) == nil)
    local ok, e = pcall(Qb.__cast, -15, Qb.Env.rom, 3)
    assert(not ok and e:find("too many arguments to Qb.cast (expected 2: type and cap)", 1, true))
    ok, e = pcall(Qb.__cast, -15, {})
    assert(not ok and e:find("Qb::Cap expected", 1, true), e))lua"));
}

TEST_F(Qb_test, FactoryCreateEncodesItsArguments)
{
  EXPECT_EQ("", lua.run(R"lua(
    local c = Qb.Env.factory:create(-13, "x", nil, 5)
    assert(c:m() == 4 and tostring(c):find("^Qb::Cap<void>"))
    Qb.Env.factory:create(0x4001, 7, "12", -1)
    Qb.Env.factory:create(-20, true, {}, "ab"))lua"));
  auto const creates = Fake_kernel::calls_to(Factory);
  ASSERT_EQ(creates.size(), 3u);
  EXPECT_EQ(creates[0].proto(), QB_PROTO_FACTORY);
  EXPECT_EQ(creates[0].mr, (std::vector<qb_umword_t>{ qb_umword_t(-13), 0x20002, 'x' }));
  EXPECT_EQ(creates[1].mr, (std::vector<qb_umword_t>{ 0x4001, 0x40081, 7, 0x40081, 12, 0x40081,
                                                       0xffffffff }));
  EXPECT_EQ(creates[2].mr, (std::vector<qb_umword_t>{ qb_umword_t(-20), 0x30002, 'a' | 'b' << 8 }));
  // Each new capability lands in a slot of its own.
  EXPECT_NE(creates[0].br0 & QB_CAP_MASK, creates[1].br0 & QB_CAP_MASK);
}

TEST_F(Qb_test, FactoryCreateOfAName_spaceHasItsClass)
{
  EXPECT_EQ("", lua.run("assert(Qb.Env.factory:create(0x4001).q)"));
}

TEST_F(Qb_test, FactoryCreateFailuresRaiseATable)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-QB_ENODEV, 0, 0, 0); };
  EXPECT_EQ("", lua.run(R"lua(
    local ok, e = pcall(function() return Qb.Env.factory:create(0x4242) end)
    assert(not ok and type(e) == "table" and e.code == -19, tostring(e))
    assert(e.msg == "test:2: runtime error No such device (-19)", e.msg))lua"));
  unsigned const sent = unsigned(Fake_kernel::calls_to(Factory).size());
  // 243 characters fill the 63 words exactly; one more does not fit and is never sent.
  EXPECT_EQ("", lua.run(R"lua(
    local ok, e = pcall(Qb.Env.factory.create, Qb.Env.factory, 1, string.rep("s", 244))
    assert(not ok and e.code == -1002, tostring(e.msg)))lua"));
  EXPECT_EQ(Fake_kernel::calls_to(Factory).size(), sent);
  // A string after the words are full does not fit either.
  EXPECT_EQ("", lua.run(R"lua(
    local ints = {}
    for i = 1, 31 do ints[i] = i end
    local ok, e = pcall(Qb.Env.factory.create, Qb.Env.factory, 1, table.unpack(ints))
    assert(not ok and e.code == -19, "31 integers fill the 63 words")
    ints[32] = "x"
    ok, e = pcall(Qb.Env.factory.create, Qb.Env.factory, 1, table.unpack(ints))
    assert(not ok and e.code == -1002, tostring(e.code)))lua"));
  EXPECT_EQ(Fake_kernel::calls_to(Factory).size(), sent + 1);
  EXPECT_EQ("", lua.run(R"lua(
    local ok, e = pcall(Qb.Env.factory.create, Qb.Env.factory, 1, string.rep("s", 243))
    assert(not ok and e.code == -19))lua"));
  ASSERT_EQ(Fake_kernel::calls_to(Factory).size(), sent + 2);
  EXPECT_EQ(Fake_kernel::calls_to(Factory).back().mr.size(), 63u);
}

TEST_F(Qb_test, QueriesAndRegistrations)
{
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if (c.proto() == QB_PROTO_META)
      return answer_meta(u, "N4Tavo9NamespaceE");
    if (c.proto() == TAVO_PROTO_NAMESPACE && c.mr[0] == 0)   // query
      {
        std::string const name(reinterpret_cast<char const *>(&c.mr[2]), c.mr[1]);
        if (name != "hello")
          return qb_msg_tag(name == "broken" ? -QB_EIO : -QB_ENOENT, 0, 0, 0);
        u->mr[0] = 0;
        u->mr[1] = QB_RCV_ITEM_CAP_MAPPED;
        u->mr[2] = 0;
        return qb_msg_tag(0, 1, 1, 0);
      }
    if (c.proto() == TAVO_PROTO_NAMESPACE && c.mr[0] == 3)   // unlink
      return qb_msg_tag(-QB_ENOENT, 0, 0, 0);
    return qb_msg_tag(0, 0, 0, 0);
  };
  auto &a = Tavo::Util::cap_alloc();
  qb_cap_sel_t const probe = a.alloc();
  a.free(probe);
  EXPECT_EQ("", lua.run(R"lua(
    local rom = Qb.Env.rom
    local q = rom:q("hello", 1)
    assert(type(q) == "function")
    local h = q()
    assert(h and h:m() == 5 and tostring(h):find("^Qb::Cap<void>"))
    assert(rom:query("nosuch")() == nil)
    local ok, e = pcall(rom:q("broken"))
    assert(not ok and e:find("runtime error I/O error (-5)\n", 1, true), e)
    ok, e = pcall(rom.q, rom)
    assert(not ok and e:find("expected at least two arguments in name-space query", 1, true))
    held = h
    assert(rom:__register("a", h:m("rw")) and rom:__register("s", "text"))
    rom:__register("gone", nil)
    ok, e = pcall(rom.__register, rom, "t", {})
    assert(not ok and e:find("unexpected value to register in namespace (table)", 1, true), e))lua"));
  // The missing and the failed name gave their slots back: the next one is the held one's successor.
  qb_cap_sel_t const next = a.alloc();
  EXPECT_EQ(next, probe + 0x1000);
  a.free(next);

  std::vector<Fake_kernel::Call> regs;
  for (auto const &c : Fake_kernel::calls_to(Rom))
    if (c.proto() == TAVO_PROTO_NAMESPACE && c.mr[0] != 0)
      regs.push_back(c);
  ASSERT_EQ(regs.size(), 3u);
  EXPECT_EQ(regs[0].mr[0], 1u);
  EXPECT_EQ(regs[0].mr[1], 0x205u);
  EXPECT_EQ(qb_msg_tag_items(regs[0].tag), 1u);
  EXPECT_EQ(regs[0].mr.back(), probe | QB_FPAGE_OBJ | 5) << "the capability with its rights";
  EXPECT_EQ(regs[1].mr[1], 0x204u);
  EXPECT_EQ(qb_msg_tag_items(regs[1].tag), 0u);
  EXPECT_EQ(regs[2].mr[0], 3u) << "nil unlinks; not found counts as done";
}

TEST_F(Qb_test, SleepTakesNumbersOnly)
{
  testing::internal::CaptureStdout();
  EXPECT_EQ("", lua.run("Qb.sleep('2'); Qb.msleep(30); Qb.sleep(nil); Qb.sleep(); Qb.msleep('x')"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tesk: Sleeping 2s\nTesk: Sleeping 30ms\n");
  auto const sleeps = Fake_kernel::calls_with(QB_INVALID_CAP | QB_OP_RECEIVE);
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[0].to.raw, qb_sleep_timeout(2000000).raw);
  EXPECT_EQ(sleeps[1].to.raw, qb_sleep_timeout(30000).raw);
}

TEST_F(Qb_test, InfoAndInvalidValues)
{
  static Qb::Kip kip{};
  kip.offset_version_strings = Qb::Kip::Version_text_offset / 16;
  std::strcpy(kip.version_text, "kestal 1.0");
  std::memcpy(kip.platform_name, "imx6ul-evk-board", 16);     // all 16 bytes, no NUL
  Tavo::set_kip(&kip);
  EXPECT_EQ("", lua.run(R"lua(
    assert(Qb.Info.arch() == "arm" and Qb.Info.mword_bits() == 32)
    assert(Qb.Info.Kip.str() == "kestal 1.0", Qb.Info.Kip.str())
    assert(Qb.Info.platform() == "imx6ul-evk-board"))lua"));
  Tavo::set_kip(nullptr);
  env.parent = QB_INVALID_CAP;
  Lua::Lib::init_all(lua.L);
  EXPECT_EQ("", lua.run(R"lua(
    local l = require("Qb").Env.parent
    assert(not l:is_valid() and tostring(l) == "Qb::Cap<void>::Invalid" and Qb.Env.rom:is_valid()))lua"));
}

// Every class exists before Qb.Env is built: the parts run in priority order, the
// last constructed first among equals.
TEST(Qb_parts, RunInTheirOrder)
{
  std::vector<std::string> order;
  for (Lua::Lib const *l = Lua::Lib::first(); l; l = l->next())
    if (auto const *c = dynamic_cast<Lua::Cap_type_lib const *>(l))
      order.push_back(c->mangled());
    else if (dynamic_cast<Lua::Lib_env const *>(l))
      order.push_back("env");
    else if (dynamic_cast<Lua::Lib_info const *>(l))
      order.push_back("info");
    else if (dynamic_cast<Lua::Lib_sleep const *>(l))
      order.push_back("sleep");
    else if (dynamic_cast<Lua::Lib_server const *>(l))
      order.push_back("server");
    else if (dynamic_cast<Lua::Lib_exec const *>(l))
      order.push_back("exec");
  EXPECT_EQ(order, (std::vector<std::string>{ "N4Tavo9Debug_objE", "N2Qb16Platform_controlE", "N2Qb7FactoryE",
                                              "N4Tavo9NamespaceE", "sleep", "info", "exec", "env", "server" }));
}

// Our own exceptions inside a Lua function become Lua errors; Lua's own pass through.
int throws_ours(lua_State *) { throw Qb::Runtime_error(-QB_ENOMEM, "allocating"); }
int raises_lua(lua_State *L) { return luaL_error(L, "plain"); }

TEST_F(Qb_test, ExceptionsBecomeLuaErrors)
{
  lua_register(lua.L, "throws_ours", Lua::protect<throws_ours>);
  lua_register(lua.L, "raises_lua", Lua::protect<raises_lua>);
  EXPECT_EQ("", lua.run(R"lua(
    local ok, e = pcall(throws_ours)
    assert(not ok and e:find("runtime error Insufficient memory (-12): allocating", 1, true), e)
    ok, e = pcall(raises_lua)
    assert(not ok and e:find("plain$"), e))lua"));
}

}
