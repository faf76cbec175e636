// The embedded Lua library over a stub module "Qb": capabilities are Lua tables whose
// methods record what they are asked, exec records the start environment it is given.
#include <gtest/gtest.h>

#include "lua_fixture.h"

extern const char tesk_lua[];
extern const unsigned tesk_lua_size;

namespace {

// Rights as the bindings compute them: 4 OR each letter's bit.
char const *const stub_qb = R"lua(
local log = {}            -- every recorded call, in order
local Base = {}
local function rights_of(r)
  if type(r) == "number" then return (r | 4) & 0xff end
  local v = 4
  for c in r:lower():gmatch(".") do
    v = v | ({ r = 4, w = 1, s = 2, d = 8, n = 0x10, c = 0x20 })[c] or v
  end
  return v
end
-- Capabilities are userdata, as the bindings make them; their fields live here.
local fields = setmetatable({}, { __mode = "k" })
local cap_meta = {
  __index = function(u, k)
    local f = fields[u]
    if f[k] ~= nil then return f[k] end
    if Base[k] ~= nil then return Base[k] end
    return f.class and f.class[k]
  end,
  __newindex = function(u, k, v) fields[u][k] = v end,
  __tostring = function(u) return "cap<" .. fields[u].tag .. ">" end,
}
local function cap(class, tag, rights)
  local u = new_userdata(cap_meta)
  fields[u] = { tag = tag, rights = rights or 7, class = class }
  return u
end
function Base.m(self, r)
  if r == nil then return self.rights & 0xf end
  return cap(self.class, self.tag, rights_of(r))
end
function Base.svr(self) return cap(self.class, self.tag .. ":svr", 0xef) end

local Ns = { _CLASS_NAME = "N4Tavo9NamespaceE" }
local Fab = { _CLASS_NAME = "N2Qb7FactoryE" }
local created = 0
function Fab.create(self, proto, ...)
  created = created + 1
  log[#log + 1] = { op = "create", fab = self.tag, proto = proto, args = { ... } }
  local entries = {}
  local c = cap(proto == 0x4001 and Ns or nil, self.tag .. "#" .. created, 4)
  c.entries = entries
  return c
end
function Ns.q(self, name)
  return function()
    log[#log + 1] = { op = "query", ns = self.tag, name = name }
    return self.entries[name]
  end
end
function Ns.__register(self, key, value)
  log[#log + 1] = { op = "register", ns = self.tag, key = key, value = value }
  return value
end

local rom = cap(Ns, "rom")
rom.entries = { hello = cap(nil, "rom/hello", 4), backtracer = cap(nil, "rom/backtracer", 4) }
local Qb = {
  Env = { rom = rom, factory = cap(Fab, "factory"), mem_alloc = cap(Fab, "mem_alloc"),
          log = cap(nil, "log") },
  Info = { mword_bits = function() return 32 end },
  _CAP_TYPES = { ["N4Tavo9NamespaceE"] = Ns, [0x4001] = Ns, [-15] = Fab,
                 ["N2Qb7FactoryE"] = Fab },
  __cast = function(to, c) return { cast_to = to, cap = c } end,
  starts = {},
  log = log,
}
-- Reads the start environment as the program launch does: a function in the log
-- field is called with the environment.
function Qb.exec(env, prog, ...)
  local log_value = env.log
  if type(log_value) == "function" then log_value = log_value(env) end
  local s = { env = env, prog = prog, args = { ... }, log = log_value, caps = env.caps,
              tavo_dbg = env.tavo_dbg, dbg_events = env.dbg_events, mem = env.mem,
              rm_fab = env.rm_fab, factory = env.factory, scheduler = env.scheduler }
  Qb.starts[#Qb.starts + 1] = s
  return "handle" .. #Qb.starts
end
package.loaded.Qb = Qb
)lua";

class Tesk_lib : public testing::Test
{
protected:
  void SetUp() override
  {
    lua.add_userdata_maker();
    ASSERT_EQ("", lua.run(stub_qb, "=stub"));
    ASSERT_EQ("", lua.run(tesk_lua, tesk_lua_size, "@tesk.lua"));
    ASSERT_EQ("", lua.run("Qb = require 'Qb'"));
  }
  Lua_state lua;
};

struct Lua_case
{
  char const *name;
  char const *code;
};

class Tesk_lib_case : public Tesk_lib, public testing::WithParamInterface<Lua_case> {};

TEST_P(Tesk_lib_case, Holds)
{
  EXPECT_EQ("", lua.run(GetParam().code));
}

Lua_case const cases[] = {
  { "mangle_class", R"(
      assert(Qb.mangle_class("Tavo::Namespace") == "N4Tavo9NamespaceE")
      assert(Qb.mangle_class("Qb::Factory") == "N2Qb7FactoryE")
      assert(Qb.mangle_class("a b") == "N1a1bE")
      assert(Qb.mangle_class("") == "NE"))" },
  { "cast_and_class_lookup", R"(
      local c = Qb.Env.rom
      assert(Qb.cast("Qb::Factory", c).cast_to == "N2Qb7FactoryE")
      assert(Qb.cast(-15, c).cast_to == -15)
      assert(Qb.cast(true, c) == nil)
      assert(Qb.get_cap_class("Qb::Factory") == Qb._CAP_TYPES[-15])
      assert(Qb.get_cap_class(0x4001)._CLASS_NAME == "N4Tavo9NamespaceE")
      assert(Qb.get_cap_class({}) == nil))" },
  { "constants", R"(
      assert(Qb.Proto.Namespace == 0x4001 and Qb.Proto.Log == -13)
      assert(Qb.Proto.Dma_space == 0x4008)
      assert(Qb.Rights.rw == 5 and Qb.Dbg.Warn == 2)
      assert(Qb.Env.user_factory == Qb.Env.mem_alloc))" },
  { "cpu_set_print_and_parse", R"(
      assert(tostring(Qb.Cpu_set:new("1-3")) == "{1, 2, 3}")
      assert(tostring(Qb.Cpu_set:new("cpus 2-4 here")) == "{2, 3, 4}")
      assert(tostring(Qb.Cpu_set:new()) == "{ all }")
      assert(tostring(Qb.Cpu_set:new({0, "5-6"})) == "{0, 5, 6}")
      assert(tostring(Qb.Cpu_set:new({})) == "{}"))" },
  { "cpu_set_errors", R"(
      local ok, e = pcall(Qb.Cpu_set.new, Qb.Cpu_set, "3")
      assert(not ok and e:find('Invalid CPU range "3"', 1, true), e)
      ok, e = pcall(Qb.Cpu_set.new, Qb.Cpu_set, "4-2")
      assert(not ok and e:find('Invalid CPU range "4-2"', 1, true), e)
      ok, e = pcall(Qb.Cpu_set.new, Qb.Cpu_set, true)
      assert(not ok and e:find("Invalid argument type: boolean", 1, true), e)
      -- the error names the caller of new, not the library's own lines
      ok, e = pcall(function() local s = Qb.Cpu_set:new("x"); return s end)
      assert(e:find("^test:9:"), e))" },
  { "cpu_set_words", R"(
      local a, b, c = Qb.Cpu_set:new({0, 33}):factory_args()
      assert(a == 1 and b == 2 and c == nil)
      assert(select("#", Qb.Cpu_set:new():factory_args()) == 0)
      assert(Qb.Cpu_set:new(31):factory_args() == 0x80000000)
      assert(Qb.Cpu_set:new({}):factory_args() == 0))" },
  { "cpu_set_operators", R"(
      local all, s12, s23 = Qb.Cpu_set:new(), Qb.Cpu_set:new("1-2"), Qb.Cpu_set:new("2-3")
      assert(tostring(s12 | all) == "{ all }" and tostring(all | s12) == "{ all }")
      assert(tostring(s12 | s23) == "{1, 2, 3}")
      assert(tostring(s12 & s23) == "{2}")
      assert(tostring(s12 & all) == "{1, 2}" and tostring(all & s23) == "{2, 3}")
      assert(tostring(all & all) == "{ all }")
      local c = all & s12; c:add(7)
      assert(tostring(s12) == "{1, 2}", "the intersection copies"))" },
  { "split_args", R"(
      local a, b, c, d = Qb.Loader.split_args("rom/hello  x\ty")
      assert(a == "rom/hello" and b == "x" and c == "y" and d == nil)
      local env = {}
      local p, e = Qb.Loader.split_args("rom/hello", env)
      assert(p == "rom/hello" and e == env))" },
  { "class_check", R"(
      local ok, e = pcall(function() Qb.default_loader.start({}, "rom/hello") end)
      assert(not ok and e:find("test:%d+: method called with incompatible object"), e)
      ok, e = pcall(Qb.App_env.start, nil, "x")
      assert(not ok and e:find("incompatible object"), e))" },
  { "start_defaults", R"(
      assert(Qb.default_loader:start({}, "rom/hello a b") == "handle1")
      local s = Qb.starts[1]
      assert(s.prog == "rom/hello" and s.args[1] == "a" and s.args[2] == "b")
      assert(s.caps.rom.tag == "rom" and s.caps.rom.rights == 4, "rom read-only")
      assert(s.tavo_dbg == Qb.Dbg.Warn)
      assert(s.mem == Qb.Env.mem_alloc and s.factory == Qb.Env.factory)
      assert(s.rm_fab == Qb.Env.mem_alloc)
      -- the log was made at start, by the loader's log factory, tagged with the base name
      local c = Qb.log[#Qb.log]
      assert(c.op == "create" and c.fab == "mem_alloc" and c.proto == -13)
      assert(c.args[1] == "hello" and #c.args == 1)
      assert(s.env.log_args[1] == nil, "the tag is restored after the start"))" },
  { "start_keeps_what_is_given", R"(
      local mine = Qb.Env.factory
      Qb.default_loader:start({ tavo_dbg = 0, log = { "tag", "r" }, caps = { rom = "x" },
                                mem = mine }, "rom/hello")
      local s = Qb.starts[1]
      assert(s.tavo_dbg == 0 and s.caps.rom == "x" and s.mem == mine)
      local c = Qb.log[#Qb.log]
      assert(c.args[1] == "tag" and c.args[2] == "r")
      assert(s.env.log_args[1] == "tag")
      -- a function log is called once, at App_env.new; no log is created then
      local n = #Qb.log
      Qb.default_loader:start({ log = function() return "L" end }, "rom/hello")
      assert(Qb.starts[2].log == "L" and #Qb.log == n))" },
  { "default_caps_of_a_loader", R"(
      local l = Qb.Loader.new { mem = Qb.Env.factory, default_caps = { a = 1, rom = 2 } }
      assert(l.log_fab == Qb.Env.factory and l.sched_fab == Qb.Env.factory)
      l:start({ caps = { a = 9 } }, "rom/hello")
      local caps = Qb.starts[1].caps
      assert(caps.a == 9 and caps.rom == 2))" },
  { "plain_tables_become_name_spaces", R"(
      Qb.default_loader:start({ caps = { sub = { x = "rom/hello", inner = { y = Qb.Env.log } } } },
                              "rom/hello")
      local sub = Qb.starts[1].caps.sub
      assert(sub.class._CLASS_NAME == "N4Tavo9NamespaceE")
      local seen = {}
      for _, c in ipairs(Qb.log) do
        if c.op == "register" then seen[c.key] = c end
      end
      assert(seen.x.value.tag == "rom/hello" and seen.x.ns == sub.tag, "path resolved in rom")
      assert(seen.y.value == Qb.Env.log)
      assert(seen.inner.value.class._CLASS_NAME == "N4Tavo9NamespaceE"))" },
  { "register_paths", R"(
      local ns = Qb.Env.mem_alloc:create(Qb.Proto.Namespace)
      ns:r("h", "rom/hello")
      local c = Qb.log[#Qb.log]
      assert(c.op == "register" and c.key == "h" and c.value.tag == "rom/hello")
      ns:register("l", "log")
      assert(Qb.log[#Qb.log].value == Qb.Env.log)
      ns:r("f", function(n, k) assert(n == ns and k == "f"); return Qb.Env.log end)
      assert(Qb.log[#Qb.log].key == "f")
      local n = #Qb.log
      ns:r("t", { 1 })                       -- a table without a factory is ignored
      ns:r("nothing", function() return nil end)
      assert(#Qb.log == n)
      local ok, e = pcall(ns.r, ns, "k", "rom/nosuch")
      assert(not ok and e:find("Could not resolve: 'rom/nosuch'", 1, true), e))" },
  { "backtracer_gate_only_for_later_programs_of_its_loader", R"(
      Qb.Loader.auto_start_backtracer()
      local bt = Qb.starts[1]
      assert(bt.prog == "rom/backtracer" and bt.caps.backtracer.rights == 0xef)
      assert(bt.dbg_events == nil, "the service does not report to itself")
      assert(bt.log.tag:find("^mem_alloc#"))
      Qb.default_loader:start({}, "rom/hello")
      assert(Qb.starts[2].dbg_events.tag == bt.caps.backtracer.tag:gsub(":svr$", ""))
      Qb.Loader.new { mem = Qb.Env.mem_alloc }:start({}, "rom/hello")
      assert(Qb.starts[3].dbg_events == nil))" },
  { "no_backtracer_in_rom", R"(
      Qb.Env.rom.entries.backtracer = nil
      Qb.Loader.auto_start_backtracer()
      assert(#Qb.starts == 0))" },
  { "sched_proxy", R"(
      local p = Qb.default_loader:create_sched_proxy { prio_offset = 5, cpus = Qb.Cpu_set:new({0, 33}) }
      local c = Qb.log[#Qb.log]
      assert(c.proto == -14 and c.args[1] == 15 and c.args[2] == 5)
      assert(c.args[3] == 1 and c.args[4] == 2 and #c.args == 4)
      Qb.default_loader:create_sched_proxy {}
      c = Qb.log[#Qb.log]
      assert(c.args[1] == 10 and c.args[2] == 0 and #c.args == 2))" },
  { "app_env_setters", R"(
      local e = Qb.App_env.new { ns = { a = Qb.Env.log } }
      assert(e.loader == Qb.default_loader and e.ns.class._CLASS_NAME == "N4Tavo9NamespaceE")
      e:set_loader_fab(Qb.Env.factory)
      assert(e.log_fab == Qb.Env.factory and e.rm_fab == Qb.Env.factory)
      e:set_mem_alloc(Qb.Env.log)
      assert(e.mem == Qb.Env.log)
      local l = Qb.Loader.new { factory = Qb.Env.factory }
      local ok, err = pcall(function() Qb.App_env.new { loader = l }:log() end)
      assert(not ok and err:find("without valid log factory", 1, true), err))" },
};

INSTANTIATE_TEST_SUITE_P(Cases, Tesk_lib_case, testing::ValuesIn(cases),
                         [](auto const &info) { return std::string(info.param.name); });

// Without the name-space class the library cannot add its methods and fails.
TEST(Tesk_lib_start, Fails_without_the_name_space_class)
{
  Lua_state lua;
  lua.add_userdata_maker();
  ASSERT_EQ("", lua.run(stub_qb, "=stub"));
  ASSERT_EQ("", lua.run("local Qb = require 'Qb'; Qb._CAP_TYPES['N4Tavo9NamespaceE'] = nil"));
  EXPECT_NE(std::string::npos, lua.run(tesk_lua, tesk_lua_size, "@tesk.lua")
                                 .find("Could not find type information for Tavo::Namespace"));
}

}
