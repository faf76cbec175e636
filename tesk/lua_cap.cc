#include "lua_cap.h"

#include <cstring>

#include "lua_lib.h"
#include "lua_util.h"
#include "qb/err.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/dbg.h"

namespace Lua {

char const Cap_meta[] = "Qb::Cap";
char const Types_key[] = "Qb::Tesk::TYPES";

namespace {

Qb::Dbg const warn(Qb::Dbg::Warn, "Tesk", "lua");

void push_cap_metatable(lua_State *L);

int cap_gc(lua_State *L)
{
  Cap *c = static_cast<Cap *>(luaL_checkudata(L, 1, Cap_meta));
  if (c->is_valid())
    Tavo::Util::cap_alloc().release(c->sel, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
  c->sel = QB_INVALID_CAP;
  return 0;
}

// Pushes the class of the value at idx (nil when not known yet).
int push_class(lua_State *L, int idx)
{
  if (lua_getiuservalue(L, idx, 1) != LUA_TTABLE)
    {
      lua_pop(L, 1);
      lua_pushnil(L);
      return LUA_TNIL;
    }
  lua_rawgeti(L, -1, 0);
  lua_remove(L, -2);
  return lua_type(L, -1);
}

int cap_tostring(lua_State *L)
{
  Cap *c = check_cap(L, 1);
  char const *name = "void";
  if (push_class(L, 1) == LUA_TTABLE && lua_getfield(L, -1, "_CLASS_NAME") == LUA_TSTRING)
    name = lua_tostring(L, -1);
  if (!c->is_valid())
    lua_pushfstring(L, "Qb::Cap<%s>::Invalid", name);
  else
    lua_pushfstring(L, "Qb::Cap<%s>[%p] r=%p f=%p", name, reinterpret_cast<void *>(uintptr_t(c->sel)),
                    reinterpret_cast<void *>(uintptr_t(c->rights)),
                    reinterpret_cast<void *>(uintptr_t(c->flags)));
  return 1;
}

// Finds and keeps the class of the value at 1 by asking its server; pushes it, or
// nothing (result false) when the server does not answer or names no known class.
bool resolve_class(lua_State *L, Cap *c)
{
  char name[256];
  int const r = meta_interface_name(c->sel, name, sizeof name);
  if (r < 0)
    {
      if (warn.is_active())
        warn.printf("Warning: Capability %lx does not support the meta protocol: %d\n",
                    static_cast<unsigned long>(c->sel), r);
      return false;
    }
  push_class_registry(L);
  if (lua_getfield(L, -1, name) != LUA_TTABLE)
    {
      lua_pop(L, 2);
      return false;
    }
  lua_remove(L, -2);
  lua_getiuservalue(L, 1, 1);
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, 0);
  lua_pop(L, 1);
  return true;
}

int cap_index(lua_State *L)
{
  Cap *c = check_cap(L, 1);
  // A value's class name is its class's, not the base class's.
  if (lua_type(L, 2) == LUA_TSTRING && !std::strcmp(lua_tostring(L, 2), "_CLASS_NAME"))
    {
      if (push_class(L, 1) != LUA_TTABLE)
        {
          lua_pop(L, 1);
          lua_pushliteral(L, "void");
          return 1;
        }
      lua_getfield(L, -1, "_CLASS_NAME");
      return 1;
    }
  push_class_registry(L);
  lua_getfield(L, -1, "void");
  lua_pushvalue(L, 2);
  if (lua_gettable(L, -2) != LUA_TNIL)
    return 1;
  lua_pop(L, 3);
  if (push_class(L, 1) != LUA_TTABLE)
    {
      lua_pop(L, 1);
      if (!resolve_class(L, c))
        return 0;
    }
  lua_pushvalue(L, 2);
  lua_gettable(L, -2);
  return 1;
}

int base_is_valid(lua_State *L)
{
  lua_pushboolean(L, check_cap(L, 1)->is_valid());
  return 1;
}

int base_svr(lua_State *L)
{
  Cap *c = check_cap(L, 1);
  if (c->rights == 0xef)
    lua_pushvalue(L, 1);
  else
    push_copy(L, 1, 0xef);
  return 1;
}

int base_rights(lua_State *L)
{
  Cap *c = check_cap(L, 1);
  unsigned want;
  switch (lua_type(L, 2))
    {
    case LUA_TNONE:
    case LUA_TNIL:
      lua_pushinteger(L, c->rights & 0xf);
      return 1;
    case LUA_TNUMBER:
      want = unsigned(luaL_checkinteger(L, 2));
      if (c->rights == want)
        {
          lua_pushvalue(L, 1);
          return 1;
        }
      want = (want | 4) & 0xff;
      break;
    case LUA_TSTRING:
      want = rights_of_string(lua_tostring(L, 2));
      if (c->rights == want)
        {
          lua_pushvalue(L, 1);
          return 1;
        }
      break;
    default:
      return luaL_argerror(L, 2, "rights number or string expected");
    }
  push_copy(L, 1, want);
  return 1;
}

int cast(lua_State *L)
{
  if (lua_gettop(L) > 2)
    return luaL_error(L, "too many arguments to Qb.cast (expected 2: type and cap)");
  while (lua_isfunction(L, 2))
    {
      lua_pushvalue(L, 2);
      lua_call(L, 0, 1);
      lua_replace(L, 2);
    }
  Cap *from = check_cap(L, 2);
  lua_pushvalue(L, 1);
  Cap *c = new_cap_of_class(L, false);
  if (!c)
    {
      lua_pushnil(L);
      return 1;
    }
  cap_set(c, from->sel);
  c->rights = from->rights;
  c->flags = from->flags;
  return 1;
}

void push_cap_metatable(lua_State *L)
{
  if (luaL_newmetatable(L, Cap_meta))
    {
      static luaL_Reg const meta[] = {
        { "__gc", cap_gc }, { "__tostring", cap_tostring }, { "__index", cap_index }, { nullptr, nullptr },
      };
      luaL_setfuncs(L, meta, 0);
    }
}

} // namespace

unsigned rights_of_string(char const *s)
{
  unsigned r = 4;
  for (; *s; ++s)
    switch (*s | 0x20)
      {
      case 'r': r |= 4; break;
      case 'w': r |= 1; break;
      case 's': r |= 2; break;
      case 'd': r |= 8; break;
      case 'n': r |= 0x10; break;
      case 'c': r |= 0x20; break;
      default: break;
      }
  return r;
}

Cap *push_new_cap(lua_State *L)
{
  Cap *c = static_cast<Cap *>(lua_newuserdatauv(L, sizeof(Cap), 1));
  c->sel = QB_INVALID_CAP;
  c->rights = 4;
  c->flags = 0;
  push_cap_metatable(L);
  lua_setmetatable(L, -2);
  lua_newtable(L);
  lua_setiuservalue(L, -2, 1);
  return c;
}

Cap *check_cap(lua_State *L, int idx) { return static_cast<Cap *>(luaL_checkudata(L, idx, Cap_meta)); }
Cap *test_cap(lua_State *L, int idx) { return static_cast<Cap *>(luaL_testudata(L, idx, Cap_meta)); }

void cap_set(Cap *c, qb_cap_sel_t sel)
{
  if (!qb_cap_is_invalid(sel))
    Tavo::Util::cap_alloc().take(sel);
  c->sel = sel;
}

Cap *push_copy(lua_State *L, int idx, unsigned rights)
{
  idx = lua_absindex(L, idx);
  Cap const *from = check_cap(L, idx);
  Cap *c = push_new_cap(L);
  lua_getiuservalue(L, idx, 1);
  lua_setiuservalue(L, -2, 1);
  cap_set(c, from->sel);
  c->rights = uint16_t(rights & 0xff);
  c->flags = from->flags;
  return c;
}

void push_class_registry(lua_State *L)
{
  lua_getfield(L, LUA_REGISTRYINDEX, Types_key);
}

Cap *new_cap_of_class(lua_State *L, bool classless)
{
  push_class_registry(L);
  lua_rotate(L, -2, 1);
  bool const known = lua_gettable(L, -2) == LUA_TTABLE;
  lua_remove(L, -2);
  if (!known && !classless)
    {
      lua_pop(L, 1);
      return nullptr;
    }
  Cap *c = push_new_cap(L);
  if (known)
    {
      lua_getiuservalue(L, -1, 1);
      lua_pushvalue(L, -3);
      lua_rawseti(L, -2, 0);
      lua_pop(L, 1);
    }
  lua_remove(L, -2);
  return c;
}

void set_cap_field(lua_State *L, char const *name, long proto, qb_cap_sel_t sel)
{
  lua_pushinteger(L, proto);
  Cap *c = new_cap_of_class(L, true);
  cap_set(c, sel);
  c->rights = 7;
  lua_setfield(L, -2, name);
}

void init_cap_types(lua_State *L)
{
  require_module(L);
  lua_pushcfunction(L, protect<cast>);
  lua_setfield(L, -2, "__cast");
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, "_CAP_TYPES");
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, Types_key);

  static luaL_Reg const base[] = {
    { "is_valid", protect<base_is_valid> }, { "svr", protect<base_svr> },
    { "rights", protect<base_rights> }, { "mode", protect<base_rights> },
    { "m", protect<base_rights> }, { nullptr, nullptr },
  };
  lua_newtable(L);
  luaL_setfuncs(L, base, 0);
  lua_pushliteral(L, "void");
  lua_setfield(L, -2, "_CLASS_NAME");
  lua_setfield(L, -2, "void");
  lua_pop(L, 2);
}

void register_class(lua_State *L, luaL_Reg const *methods, char const *mangled, bool has_proto, long proto)
{
  push_class_registry(L);
  lua_newtable(L);
  luaL_setfuncs(L, methods, 0);
  lua_newtable(L);
  lua_getfield(L, -3, "void");
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pushstring(L, mangled);
  lua_setfield(L, -2, "_CLASS_NAME");
  if (has_proto)
    {
      lua_pushinteger(L, proto);
      lua_pushvalue(L, -2);
      lua_settable(L, -4);
    }
  lua_setfield(L, -2, mangled);
  lua_pop(L, 1);
}

int meta_interface_name(qb_cap_sel_t sel, char *name, unsigned size)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 1;
  u->mr[1] = 0;
  qb_timeout_t const to = qb_timeout_pair(qb_timeout_from_us(Meta_timeout_us),
                                          qb_timeout_from_us(Meta_timeout_us));
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(QB_PROTO_META, 2, 0, 0), (sel & QB_CAP_MASK) | QB_OP_CALL, to);
  int const r = qb_reply_result(t, u);
  if (r < 0)
    return r;
  unsigned const words = qb_msg_tag_words(t);
  qb_umword_t const len = words >= 2 ? u->mr[1] : 0;
  if (words < 2 || len == 0 || len == ~qb_umword_t(0) || len > 4 * words - 8 || len > size)
    return -QB_EMSGTOOSHORT;
  std::memcpy(name, reinterpret_cast<char const *>(u->mr) + 8, len);
  name[len - 1] = 0;
  return 0;
}

} // namespace Lua
