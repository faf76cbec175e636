-- The init program's own Lua library, run once as "@tesk.lua" right after the module
-- "Qb" is built. It adds the protocol and flag constants, the loader that starts
-- programs from a description, the start environment of one program, CPU sets and the
-- automatic start of the backtrace service. Init scripts reach all of it with
-- require "Qb".

local require, ipairs, pairs, setmetatable, getmetatable, error, type, tonumber =
      require, ipairs, pairs, setmetatable, getmetatable, error, type, tonumber
local string, table = string, table

-- Everything defined below is a field of the module, and everything read that is not
-- a local (Env, Info, exec, __cast, _CAP_TYPES) comes from it.
local _ENV = require "Qb"

Env.user_factory = Env.mem_alloc

Proto = {
  Dataspace = 0x4000, Namespace = 0x4001, Goos = 0x4003, Mem_alloc = 0x4004,
  Rm = 0x4005, Event = 0x4006, Inhibitor = 0x4007, Kalvo = -6, Log = -13,
  Scheduler = -14, Factory = -15, Vm = -16, Dma_space = 0x4008, Irq_sender = -18,
  Semaphore = -20, Iommu = -22, Ipc_gate = 0,
}

Rights = { s = 2, w = 1, r = 4, d = 8, n = 16, c = 32, ro = 4, rw = 5, rws = 7 }

Ldr_flags = { eager_map = 0x1, all_segs_cow = 0x2, pinned_segs = 0x4 }

Mem_alloc_flags = { Continuous = 1, Pinned = 2, Super_pages = 4 }

Dbg = {
  Info = 1, Warn = 2, Boot = 4, Server = 0x10, Exceptions = 0x20, Cmd_line = 0x40,
  Loader = 0x80, Name_space = 0x400, All = 0xffffffff,
}

Loader = {}
Loader.__index = Loader

Class = {}

-- Methods are called with ':'; a call with '.' or on another object is the caller's
-- mistake, reported at the caller's line.
function Class.check(obj, class)
  if not obj or getmetatable(obj) ~= class then
    error("method called with incompatible object", 3)
  end
end

-- "Tavo::Namespace" -> "N4Tavo9NamespaceE", the key of the class registry.
function mangle_class(name)
  local parts = { "N" }
  for run in string.gmatch(name, "[^:%s]+") do
    parts[#parts + 1] = #run .. run
  end
  parts[#parts + 1] = "E"
  return table.concat(parts)
end

function cast(to, cap)
  local t = type(to)
  if t == "number" then
    return __cast(to, cap)
  elseif t == "string" then
    return __cast(mangle_class(to), cap)
  end
  return nil
end

function get_cap_class(id)
  local t = type(id)
  if t == "number" then
    return _CAP_TYPES[id]
  elseif t == "string" then
    return _CAP_TYPES[mangle_class(id)]
  end
  return nil
end

local Namespace = get_cap_class("Tavo::Namespace")
if not Namespace then
  error("Could not find type information for Tavo::Namespace")
end

-- A path "a/b/c" from Env: table fields while the value is a table, name-space
-- queries while it is a capability.
local function resolve_path(path)
  local value = Env
  for part in string.gmatch(path, "[^/]+") do
    if type(value) == "table" then
      value = value[part]
    elseif value then
      value = value:q(part)()
    end
    if value == nil then
      return nil
    end
  end
  return value
end

function Namespace.register(ns, key, value, fab)
  if type(value) == "string" then
    local found = resolve_path(value)
    if found == nil then
      error("Could not resolve: '" .. value .. "'", 5)
    end
    value = found
  end
  if type(value) == "function" then
    value = value(ns, key)
  end
  if value == nil then
    return
  end
  if type(value) ~= "table" then
    ns:__register(key, value)
  elseif fab then
    ns:__register(key, fab(value))
  end
end
Namespace.r = Namespace.register

function Loader.new(proto)
  local self = proto or {}
  local lfab = self.loader or self.mem
  self.log_fab = self.log_fab or lfab
  self.ns_fab = self.ns_fab or lfab
  self.rm_fab = self.rm_fab or lfab
  self.sched_fab = self.sched_fab or lfab
  self.factory = self.factory or Env.factory
  return setmetatable(self, Loader)
end

function Loader:create_namespace(value, fab)
  Class.check(self, Loader)
  if type(value) ~= "table" then
    return value
  end
  fab = fab or self.ns_fab
  local ns = fab:create(Proto.Namespace)
  self:fill_namespace(ns, value, fab)
  return ns
end

function Loader:fill_namespace(ns, template, fab)
  local function nested(t)
    return self:create_namespace(t, fab)
  end
  for key, value in pairs(template) do
    ns:r(key, value, nested)
  end
end

function Loader:startv(env, ...)
  Class.check(self, Loader)
  local caps = env.caps or {}
  if type(caps) == "table" then
    for key, value in pairs(caps) do
      if type(value) == "table" and getmetatable(value) == nil then
        caps[key] = self:create_namespace(value)
      end
    end
    if self.default_caps then
      for key, value in pairs(self.default_caps) do
        if caps[key] == nil then
          caps[key] = value
        end
      end
    elseif caps.rom == nil then
      caps.rom = Env.rom:m("r")
    end
  end
  env.loader = self
  env.caps = caps
  env.tavo_dbg = env.tavo_dbg or Dbg.Warn
  return App_env.new(env):start(...)
end

function Loader.split_args(command, posix_env)
  local args = {}
  for word in string.gmatch(command, "%S+") do
    args[#args + 1] = word
  end
  if posix_env ~= nil then
    args[#args + 1] = posix_env
  end
  return table.unpack(args)
end

function Loader:start(env, command, posix_env)
  Class.check(self, Loader)
  return self:startv(env, Loader.split_args(command, posix_env))
end

function Loader:new_channel()
  return self.factory:create(Proto.Ipc_gate)
end

function Loader:create_sched_proxy(props)
  Class.check(self, Loader)
  local offset = props.prio_offset or 0
  local limit = props.prio_limit or offset + 10
  local cpus = props.cpus or Cpu_set:new()
  return (props.fab or self.sched_fab):create(Proto.Scheduler, limit, offset,
                                              cpus:factory_args())
end

-- The service's own start keeps the debug-event capability the loader had; programs
-- started afterwards through this loader report their crashes to it.
function Loader:start_backtracer(opts)
  opts = opts or {}
  local bt = self:new_channel()
  self:startv({
    caps = { backtracer = bt:svr() },
    log = self.log_fab:create(Proto.Log, "backtracer", "n", "show"),
    scheduler = Env.user_factory:create(Proto.Scheduler, 0xff, 0xfc),
  }, opts.prog or "rom/backtracer", table.unpack(opts.args or {}))
  self.dbg_events = bt
end

function Loader.auto_start_backtracer()
  if Env.rom and Env.rom:q("backtracer")() then
    default_loader:start_backtracer()
  end
end

default_loader = Loader.new {
  factory = Env.factory, mem = Env.mem_alloc, dbg_events = Env.dbg_events,
}

App_env = {}
App_env.__index = App_env

function App_env.new(proto)
  local self = proto or {}
  local loader = self.loader or default_loader
  self.loader = loader
  self.rm_fab = self.rm_fab or loader.rm_fab
  self.factory = self.factory or loader.factory or Env.factory
  self.dbg_events = self.dbg_events or loader.dbg_events or Env.dbg_events
  self.mem = self.mem or loader.mem
  local log = self.log
  if type(log) == "table" then
    self.log_args = log
    self.log = nil
  elseif type(log) == "function" then
    self.log = log()
    self.log_args = {}
  else
    self.log_args = {}
  end
  setmetatable(self, App_env)
  if type(self.ns) == "table" then
    self.ns = loader:create_namespace(self.ns, self.ns_fab)
  end
  return self
end

-- Found by exec when the start environment has no log of its own: the program's log
-- is created at start, tagged with the program's name unless log_args gave a tag.
function App_env:log()
  Class.check(self, App_env)
  local fab = self.loader.log_fab
  if fab == nil or fab.create == nil then
    error("Starting an application without valid log factory", 4)
  end
  return fab:create(Proto.Log, table.unpack(self.log_args))
end

function App_env:start(program, ...)
  Class.check(self, App_env)
  local log_args = self.log_args
  local tag = log_args[1]
  if tag == nil then
    log_args[1] = string.match(program, "[^/]*$")
  end
  local res = exec(self, program, ...)
  log_args[1] = tag
  return res
end

function App_env:set_ns(template)
  Class.check(self, App_env)
  self.ns = self.loader:create_namespace(template, self.ns_fab)
end

function App_env:set_loader_fab(fab)
  Class.check(self, App_env)
  self.log_fab = fab
  self.ns_fab = fab
  self.rm_fab = fab
end

function App_env:set_mem_alloc(mem)
  Class.check(self, App_env)
  self.mem = mem
end

Cpu_set = {}
Cpu_set.__index = Cpu_set

function Cpu_set:new(cpus)
  local set = setmetatable({ all = true, set = {} }, self)
  if cpus ~= nil then
    set.all = false
    if type(cpus) == "table" then
      for _, cpu in ipairs(cpus) do
        set:add(cpu, 1)
      end
    else
      set:add(cpus, 1)
    end
  end
  return set
end

function Cpu_set:add(cpu, lvl)
  lvl = lvl or 0
  if self.all then
    return
  end
  local t = type(cpu)
  if t == "number" then
    self.set[cpu] = true
  elseif t == "string" then
    local from, to = string.match(cpu, "(%d+)%-(%d+)")
    from, to = tonumber(from), tonumber(to)
    if not from or from > to then
      error('Invalid CPU range "' .. cpu .. '"', lvl + 2)
    end
    for i = from, to do
      self.set[i] = true
    end
  else
    error("Invalid argument type: " .. t, lvl + 2)
  end
end

local function highest(set)
  local m = 0
  for cpu in pairs(set.set) do
    if cpu > m then
      m = cpu
    end
  end
  return m
end

function Cpu_set:__tostring()
  if self.all then
    return "{ all }"
  end
  local cpus = {}
  for cpu = 0, highest(self) do
    if self.set[cpu] then
      cpus[#cpus + 1] = cpu
    end
  end
  return "{" .. table.concat(cpus, ", ") .. "}"
end

local function copy_into(dst, src)
  for cpu in pairs(src.set) do
    dst.set[cpu] = true
  end
  return dst
end

function Cpu_set.__bor(a, b)
  if a.all or b.all then
    return Cpu_set:new()
  end
  return copy_into(copy_into(Cpu_set:new({}), a), b)
end

function Cpu_set.__band(a, b)
  if a.all and b.all then
    return Cpu_set:new()
  elseif a.all then
    return copy_into(Cpu_set:new({}), b)
  elseif b.all then
    return copy_into(Cpu_set:new({}), a)
  end
  local r = Cpu_set:new({})
  for cpu in pairs(a.set) do
    if b.set[cpu] then
      r.set[cpu] = true
    end
  end
  return r
end

-- No mask words means every CPU; otherwise one word per machine word of CPUs.
function Cpu_set:factory_args()
  if self.all then
    return
  end
  local bits = Info.mword_bits()
  local words = {}
  for w = 0, highest(self) // bits do
    local mask = 0
    for i = 0, bits - 1 do
      if self.set[w * bits + i] then
        mask = mask | (1 << i)
      end
    end
    words[#words + 1] = mask
  end
  return table.unpack(words)
end

return _ENV
