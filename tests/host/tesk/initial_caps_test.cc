// The initial capabilities of a program started from Lua: one walk of the caps table,
// the selectors, the names, the records for the start stack and the maps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_kernel.h"
#include "initial_caps.h"
#include "loader/remote_stack.h"
#include "lua_cap.h"
#include "lua_fixture.h"
#include "lua_lib.h"
#include "qb/protocols.h"
#include "qb/start_records.h"
#include "sys/exceptions.h"
#include "sys/sys.h"

namespace {

enum : qb_cap_sel_t { A = 0x2010000, B = 0x2011000, Task = 0x2050000 };

struct Recording_stack : Ldr::Stack
{
  char *push(void const *bytes, qb_umword_t len) override
  {
    records.emplace_back(static_cast<char const *>(bytes), len);
    return nullptr;
  }
  std::vector<std::string> records;
};

class Initial_caps_test : public testing::Test
{
protected:
  void SetUp() override
  {
    Fake_kernel::reset();
    Lua::init_cap_types(lua.L);
    lua_newtable(lua.L);
    Lua::set_cap_field(lua.L, "a", 0, A);
    Lua::set_cap_field(lua.L, "b", 0, B);
    lua_setglobal(lua.L, "C");
  }

  // Runs collect on the environment the Lua text returns; "" or the error.
  std::string collect(char const *env_text)
  {
    if (std::string e = lua.run(std::string("ENV = ") + env_text); !e.empty())
      return e;
    lua_getglobal(lua.L, "ENV");
    struct Call
    {
      static int f(lua_State *L)
      {
        auto *caps = static_cast<Lua::Initial_caps *>(lua_touserdata(L, 2));
        auto *next = static_cast<qb_cap_sel_t *>(lua_touserdata(L, 3));
        *next = caps->collect(L, 1, Tavo::First_initial_cap);
        return 0;
      }
    };
    lua_pushcfunction(lua.L, Call::f);
    lua_insert(lua.L, -2);
    lua_pushlightuserdata(lua.L, &caps);
    lua_pushlightuserdata(lua.L, &next);
    if (lua_pcall(lua.L, 3, 0, 0) != LUA_OK)
      {
        std::string e = lua_tostring(lua.L, -1);
        lua_pop(lua.L, 1);
        return e;
      }
    return "";
  }

  Lua_state lua;
  Lua::Initial_caps caps;
  qb_cap_sel_t next = 0;
};

TEST_F(Initial_caps_test, NoCapsTableStartsAt22)
{
  EXPECT_EQ("", collect("{}"));
  EXPECT_EQ(next, 0x16000u);
  EXPECT_TRUE(caps.entries().empty());
}

TEST_F(Initial_caps_test, SelectorsNamesAndSkippedValues)
{
  EXPECT_EQ("", collect(R"({ caps = { telv = C.a, x = 5, y = "s", z = {}, n = false,
                                       sixteen_chars_xx = C.b } })"));
  ASSERT_EQ(caps.entries().size(), 2u);
  EXPECT_EQ(next, 0x17000u) << "telv takes slot 10 and does not count";
  for (auto const &e : caps.entries())
    {
      std::string const n(e.name, e.name_len);
      if (n == "telv")
        EXPECT_EQ(e.dst, 0xa000u);
      else
        {
          EXPECT_EQ(n, "sixteen_chars_xx");
          EXPECT_EQ(e.dst, 0x16000u);
        }
    }
  // Records of 24 bytes; a 16-byte name has no terminator.
  Recording_stack s;
  caps.push_entries(s);
  ASSERT_EQ(s.records.size(), 2u);
  for (auto const &r : s.records)
    ASSERT_EQ(r.size(), sizeof(Tavo::Env_cap_entry));
  std::string const &rec = s.records[0].substr(8, 4) == "telv" ? s.records[1] : s.records[0];
  EXPECT_EQ(rec.substr(8), "sixteen_chars_xx");
}

TEST_F(Initial_caps_test, FunctionsAreCalledOnceWithTheCapsTable)
{
  EXPECT_EQ("", collect(R"({ caps = { f = function(t) CALLS = (CALLS or 0) + 1; SAW = t
                                          return function() return C.b:m("rw") end end } })"));
  EXPECT_EQ("", lua.run("assert(CALLS == 1 and SAW == ENV.caps)"));
  ASSERT_EQ(caps.entries().size(), 1u);
  EXPECT_EQ(caps.entries()[0].rights, 5u);
  // The map step uses the list: no Lua runs again.
  caps.map_all(Task);
  EXPECT_EQ("", lua.run("assert(CALLS == 1)"));
  auto const maps = Fake_kernel::calls_to(Task);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].proto(), QB_PROTO_TASK);
  EXPECT_EQ(maps[0].mr[0], 0u);
  EXPECT_EQ(maps[0].mr[1], 0x16000u | 8);
  EXPECT_EQ(maps[0].mr[2], qb_fpage_obj(B, 0, 5).raw);
  EXPECT_EQ(maps[0].mr[4], qb_fpage_obj(QB_BASE_TASK_CAP, 0, 7).raw);
}

TEST_F(Initial_caps_test, ErrorsOfTheWalk)
{
  EXPECT_NE(collect("{ caps = { seventeen_chars_xx = C.a } }").find("Capability name 'seventeen_chars_xx' too long"),
            std::string::npos);
  EXPECT_NE(collect("{ caps = { [1] = C.a } }").find("capability name expected"), std::string::npos);
  EXPECT_NE(collect("{ caps = { io = io.stdout } }").find("Qb::Cap expected"), std::string::npos);
}

TEST_F(Initial_caps_test, AFailedMapRaises)
{
  EXPECT_EQ("", collect("{ caps = { a = C.a } }"));
  Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(-QB_EPERM, 0, 0, 0); };
  EXPECT_THROW(caps.map_all(Task), Qb::Runtime_error);
}

TEST_F(Initial_caps_test, CapabilityFields)
{
  ASSERT_EQ("", lua.run("ENV = { log = function(e) return function() return C.a:m('r') end end, mem = 5 }"));
  lua_getglobal(lua.L, "ENV");
  qb_cap_sel_t sel = 0;
  unsigned rights = 0;
  EXPECT_TRUE(Lua::read_cap_field(lua.L, -1, "log", &sel, &rights));
  EXPECT_EQ(sel, A);
  EXPECT_EQ(rights, 4u);
  EXPECT_FALSE(Lua::read_cap_field(lua.L, -1, "factory", &sel, &rights));
  lua_settop(lua.L, 0);
  struct Call
  {
    static int f(lua_State *L)
    {
      qb_cap_sel_t s;
      unsigned r;
      Lua::read_cap_field(L, 1, "mem", &s, &r);
      return 0;
    }
  };
  lua_pushcfunction(lua.L, Call::f);
  lua_getglobal(lua.L, "ENV");
  ASSERT_NE(lua_pcall(lua.L, 1, 0, 0), LUA_OK);
  EXPECT_STREQ(lua_tostring(lua.L, -1), "error: capability expected 'mem'\n");
}

}
