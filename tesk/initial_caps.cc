#include "initial_caps.h"

#include <cstring>

#include "lauxlib.h"
#include "loader/remote_stack.h"
#include "lua_cap.h"
#include "qb/ops.h"
#include "qb/protocols.h"
#include "qb/start_records.h"
#include "sys/counting_cap_alloc.h"
#include "sys/exceptions.h"

namespace Lua {

namespace {

// Replaces a function on top by its result, called with arg, until it is none.
void resolve_functions(lua_State *L, int arg)
{
  while (lua_isfunction(L, -1))
    {
      lua_pushvalue(L, arg);
      lua_call(L, 1, 1);
    }
}

} // namespace

Initial_caps::~Initial_caps()
{
  for (auto const &e : _entries)
    Tavo::Util::cap_alloc().release(e.src, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
}

qb_cap_sel_t Initial_caps::collect(lua_State *L, int env, qb_cap_sel_t first)
{
  env = lua_absindex(L, env);
  if (lua_getfield(L, env, "caps") != LUA_TTABLE)
    {
      lua_pop(L, 1);
      return first;
    }
  int const caps = lua_gettop(L);
  qb_cap_sel_t next = first;
  lua_pushnil(L);
  while (lua_next(L, caps))
    {
      if (lua_type(L, -2) != LUA_TSTRING)
        luaL_error(L, "capability name expected, got %s", luaL_typename(L, -2));
      size_t len;
      char const *name = lua_tolstring(L, -2, &len);
      if (len > Name_max)
        luaL_error(L, "Capability name '%s' too long", name);
      resolve_functions(L, caps);
      if (lua_type(L, -1) == LUA_TUSERDATA)
        {
          Cap *c = test_cap(L, -1);
          if (!c)
            luaL_error(L, "Qb::Cap expected for capability '%s'", name);
          Entry e{};
          std::memcpy(e.name, name, len);
          e.name_len = unsigned(len);
          e.src = c->sel;
          e.rights = c->rights;
          bool const telv = len == 4 && !std::memcmp(name, "telv", 4);
          e.dst = telv ? Telv_sel : next;
          if (!telv)
            next += Sel_step;
          Tavo::Util::cap_alloc().take(e.src);
          _entries.push_back(e);
        }
      lua_pop(L, 1);
    }
  lua_pop(L, 1);
  return next;
}

void Initial_caps::push_entries(Ldr::Stack &s) const
{
  for (auto const &e : _entries)
    {
      Tavo::Env_cap_entry rec{ e.dst, 0, {} };
      std::memcpy(rec.name, e.name, e.name_len);
      s.push(&rec, sizeof rec);
    }
}

void Initial_caps::map_all(qb_cap_sel_t task) const
{
  for (auto const &e : _entries)
    {
      qb_utcb_t *u = qb_utcb();
      u->mr[0] = QB_TASK_OP_MAP;
      u->mr[1] = (e.dst & QB_CAP_MASK) | (((e.rights >> 4) & 0xf) << 4) | 8;
      u->mr[2] = qb_fpage_obj(e.src, 0, e.rights & 0xf).raw;
      u->mr[3] = 8;
      u->mr[4] = qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw;
      int const r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0),
                                              (task & QB_CAP_MASK) | QB_OP_CALL), u);
      if (r < 0)
        throw Qb::Runtime_error(r, "");
    }
}

bool read_cap_field(lua_State *L, int env, char const *field, qb_cap_sel_t *sel, unsigned *rights)
{
  env = lua_absindex(L, env);
  lua_getfield(L, env, field);
  resolve_functions(L, env);
  if (lua_isnil(L, -1))
    {
      lua_pop(L, 1);
      return false;
    }
  Cap *c = test_cap(L, -1);
  if (!c)
    luaL_error(L, "error: capability expected '%s'\n", field);
  *sel = c->sel;
  *rights = c->rights;
  Tavo::Util::cap_alloc().take(c->sel);
  lua_pop(L, 1);
  return true;
}

} // namespace Lua
