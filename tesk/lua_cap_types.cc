#include "lua_cap_types.h"

#include <cstdio>
#include <cstring>

#include "ipc/clients.h"
#include "lua_cap.h"
#include "lua_util.h"
#include "qb/err.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"

namespace Lua {

namespace {

using Tavo::Util::cap_alloc;

enum : int { Query_timeout_ms = 3600000 };
enum : unsigned { Create_max_words = 63 };

// A reference on a slot for the length of one call, dropped on the way out also when
// a Lua error passes.
class Call_ref
{
public:
  explicit Call_ref(qb_cap_sel_t sel) : _sel(sel)
  {
    if (!qb_cap_is_invalid(_sel))
      cap_alloc().take(_sel);
  }
  ~Call_ref()
  {
    if (!qb_cap_is_invalid(_sel))
      cap_alloc().release(_sel, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
  }
  Call_ref(Call_ref const &) = delete;
  Call_ref &operator=(Call_ref const &) = delete;

private:
  qb_cap_sel_t _sel;
};

qb_cap_sel_t alloc_slot(lua_State *L)
{
  qb_cap_sel_t const s = cap_alloc().alloc();
  if (qb_cap_is_invalid(s))
    luaL_error(L, "out of caps");
  return s;
}

void free_slot(qb_cap_sel_t s) { cap_alloc().free(s, QB_BASE_TASK_CAP, QB_UNMAP_SELF); }

char const *err_text(int r)
{
  char const *t = qb_error_text(r);
  return t ? t : "";
}

// --- name spaces ---

int ns_do_query(lua_State *L)
{
  Cap *ns = check_cap(L, lua_upvalueindex(1));
  size_t len;
  char const *name = lua_tolstring(L, lua_upvalueindex(2), &len);
  unsigned const rights = unsigned(lua_tointeger(L, lua_upvalueindex(3)));
  Call_ref ref(ns->sel);
  qb_cap_sel_t const slot = alloc_slot(L);
  lua_gc(L, LUA_GCCOLLECT);
  int const r = name ? Tavo::Namespace::query_timeout(ns->sel, name, unsigned(len), slot, Query_timeout_ms)
                     : -QB_EINVAL;
  if (r == -QB_ENOENT)
    {
      free_slot(slot);
      lua_pushnil(L);
      return 1;
    }
  if (r < 0)
    {
      free_slot(slot);
      return luaL_error(L, "runtime error %s (%d)\n", err_text(r), r);
    }
  Cap *c = push_new_cap(L);
  c->sel = slot;          // the slot's first reference becomes the value's
  c->rights = uint16_t((rights | 4) & 0xff);
  return 1;
}

int ns_query(lua_State *L)
{
  if (lua_gettop(L) < 2)
    return luaL_error(L, "expected at least two arguments in name-space query");
  check_cap(L, 1);
  lua_settop(L, 3);
  lua_Integer const rights = lua_isnil(L, 3) ? 4 : luaL_checkinteger(L, 3);
  lua_pushinteger(L, rights);
  lua_replace(L, 3);
  lua_pushcclosure(L, protect<ns_do_query>, 3);
  return 1;
}

int ns_register(lua_State *L)
{
  Cap *ns = check_cap(L, 1);
  size_t len;
  char const *key = luaL_checklstring(L, 2, &len);
  Call_ref ref(ns->sel);
  lua_gc(L, LUA_GCCOLLECT);
  int r;
  if (Cap *v = test_cap(L, 3))
    {
      Call_ref vref(v->sel);
      unsigned const rights = v->rights & 0xf;
      r = Tavo::Namespace::register_obj(ns->sel, 0x200 | rights, key, unsigned(len),
                                        (v->sel & QB_CAP_MASK) | rights);
    }
  else if (lua_type(L, 3) == LUA_TSTRING)
    r = Tavo::Namespace::register_obj(ns->sel, 0x204, key, unsigned(len), QB_INVALID_CAP);
  else if (lua_isnoneornil(L, 3))
    {
      r = Tavo::Namespace::unlink(ns->sel, key, unsigned(len));
      if (r == -QB_ENOENT)
        r = 0;
    }
  else
    return luaL_error(L, "unexpected value to register in namespace (%s)", luaL_typename(L, 3));
  if (r < 0)
    return luaL_error(L, "runtime error %s (%d)", err_text(r), r);
  lua_settop(L, 3);
  return 1;
}

// --- factories ---

// The typed arguments from index first on, after word 0; nil ends them. Answers the
// number of words, or 0 when they do not fit the message (checked before copying).
unsigned encode_create_args(lua_State *L, int first, qb_umword_t *w)
{
  unsigned n = 1;
  int const top = lua_gettop(L);
  for (int i = first; i <= top && !lua_isnil(L, i); ++i)
    {
      if (lua_type(L, i) == LUA_TNUMBER || (lua_type(L, i) == LUA_TSTRING && lua_isnumber(L, i)))
        {
          qb_mword_t const v = qb_mword_t(luaL_checkinteger(L, i));
          if (n + 2 > Create_max_words)
            return 0;
          w[n++] = qb_factory_arg(4, QB_FACTORY_ARG_SIGNED);
          w[n++] = qb_umword_t(v);
        }
      else if (lua_type(L, i) == LUA_TSTRING)
        {
          size_t len;
          char const *s = lua_tolstring(L, i, &len);
          size_t const words = (len + 1 + 3) / 4;
          if (n + 1 + words > Create_max_words)
            return 0;
          w[n++] = qb_factory_arg(unsigned(len + 1), QB_FACTORY_ARG_STRING);
          w[n + words - 1] = 0;
          std::memcpy(&w[n], s, len + 1);
          n += unsigned(words);
        }
    }
  return n;
}

[[noreturn]] void raise_create_error(lua_State *L, int r)
{
  lua_createtable(L, 0, 2);
  luaL_where(L, 1);
  lua_pushfstring(L, "runtime error %s (%d)", err_text(r), r);
  lua_concat(L, 2);
  lua_setfield(L, -2, "msg");
  lua_pushinteger(L, r);
  lua_setfield(L, -2, "code");
  lua_error(L);
  __builtin_unreachable();
}

int factory_create(lua_State *L)
{
  Cap *fab = check_cap(L, 1);
  lua_Integer const proto = luaL_checkinteger(L, 2);
  Call_ref ref(fab->sel);
  qb_umword_t w[Create_max_words];
  w[0] = qb_umword_t(proto);
  unsigned const words = encode_create_args(L, 3, w);
  qb_cap_sel_t const slot = alloc_slot(L);
  int r = -QB_EMSGTOOLONG;
  if (words)
    {
      qb_utcb_t *u = qb_utcb();
      std::memcpy(u->mr, w, 4 * words);
      u->buf_desc = 0;
      u->br[0] = qb_rcv_buffer_cap(slot, 0);
      r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, words, 0, 0),
                                    (fab->sel & QB_CAP_MASK) | QB_OP_CALL), u);
    }
  if (r < 0)
    {
      free_slot(slot);
      raise_create_error(L, r);
    }
  lua_pushinteger(L, proto);
  Cap *c = new_cap_of_class(L, true);
  c->sel = slot;
  c->rights = 4;
  return 1;
}

// --- platform control and the debug object ---

int simple_call(Cap const *c, int proto, unsigned words, qb_umword_t w0, qb_umword_t w1)
{
  Call_ref ref(c->sel);
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = w0;
  u->mr[1] = w1;
  return qb_reply_result(qb_invoke(qb_msg_tag(proto, words, 0, 0), (c->sel & QB_CAP_MASK) | QB_OP_CALL), u);
}

int pfc_call(lua_State *L, qb_umword_t op)
{
  Cap *c = check_cap(L, 1);
  int const r = simple_call(c, QB_PROTO_PLATFORM_CTL, 2, op, qb_umword_t(luaL_checkinteger(L, 2)));
  if (r < 0)
    return luaL_error(L, "runtime error %s (%d)", err_text(r), r);
  return 0;
}

int pfc_suspend(lua_State *L) { return pfc_call(L, 0); }
int pfc_shutdown(lua_State *L) { return pfc_call(L, 1); }

int debug_obj_debug(lua_State *L)
{
  Cap *c = check_cap(L, 1);
  lua_pushinteger(L, simple_call(c, TAVO_PROTO_DEBUG_OBJ, 1, qb_umword_t(luaL_checkinteger(L, 2)), 0));
  return 1;
}

// --- Env, Info, sleep ---

int info_kip_str(lua_State *L)
{
  Qb::Kip const *k = Tavo::kip();
  lua_pushstring(L, k ? k->version_string() : "");
  return 1;
}

int info_arch(lua_State *L)
{
  lua_pushliteral(L, "arm");
  return 1;
}

int info_platform(lua_State *L)
{
  Qb::Kip const *k = Tavo::kip();
  if (!k)
    lua_pushliteral(L, "");
  else
    lua_pushlstring(L, k->platform_name, strnlen(k->platform_name, sizeof k->platform_name));
  return 1;
}

int info_mword_bits(lua_State *L)
{
  lua_pushinteger(L, 32);
  return 1;
}

int do_sleep(lua_State *L, unsigned scale, char const *fmt)
{
  if (lua_gettop(L) < 1 || lua_isnil(L, 1) || !lua_isnumber(L, 1))
    return 0;
  lua_Integer const n = lua_tointeger(L, 1);
  std::printf(fmt, int(n));
  qb_sleep(qb_umword_t(n) * scale);
  return 0;
}

int sleep_s(lua_State *L) { return do_sleep(L, 1000, "Tesk: Sleeping %ds\n"); }
int sleep_ms(lua_State *L) { return do_sleep(L, 1, "Tesk: Sleeping %dms\n"); }

} // namespace

luaL_Reg const namespace_methods[] = {
  { "query", protect<ns_query> }, { "q", protect<ns_query> },
  { "__register", protect<ns_register> }, { nullptr, nullptr },
};
luaL_Reg const factory_methods[] = { { "create", protect<factory_create> }, { nullptr, nullptr } };
luaL_Reg const platform_control_methods[] = {
  { "system_suspend", protect<pfc_suspend> }, { "system_shutdown", protect<pfc_shutdown> },
  { nullptr, nullptr },
};
luaL_Reg const debug_obj_methods[] = { { "debug", protect<debug_obj_debug> }, { nullptr, nullptr } };

void Cap_type_lib::init(lua_State *L) { register_class(L, _methods, _mangled, _has_proto, _proto); }

void Lib_env::init(lua_State *L)
{
  require_module(L);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, "Env");
  Tavo::Env const *e = Tavo::env();
  if (e)
    {
      set_cap_field(L, "parent", 0, e->parent);
      set_cap_field(L, "mem_alloc", QB_PROTO_FACTORY, e->mem_alloc);
      set_cap_field(L, "rm", 0, e->rm);
      set_cap_field(L, "log", 0, e->log);
      set_cap_field(L, "factory", QB_PROTO_FACTORY, e->factory);
      set_cap_field(L, "scheduler", 0, e->scheduler);
      auto const *c = reinterpret_cast<Tavo::Env_cap_entry const *>(e->caps);
      for (; c && !c->is_end(); ++c)
        {
          char name[Tavo::Env_cap_entry::Name_len + 1];
          std::memcpy(name, c->name, Tavo::Env_cap_entry::Name_len);
          name[Tavo::Env_cap_entry::Name_len] = 0;
          set_cap_field(L, name, 0, c->cap);
        }
    }
  lua_pop(L, 2);
}

void Lib_info::init(lua_State *L)
{
  require_module(L);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, info_kip_str);
  lua_setfield(L, -2, "str");
  lua_setfield(L, -2, "Kip");
  static luaL_Reg const fns[] = {
    { "arch", info_arch }, { "platform", info_platform }, { "mword_bits", info_mword_bits },
    { nullptr, nullptr },
  };
  luaL_setfuncs(L, fns, 0);
  lua_setfield(L, -2, "Info");
  lua_pop(L, 1);
}

void Lib_sleep::init(lua_State *L)
{
  require_module(L);
  lua_pushcfunction(L, sleep_s);
  lua_setfield(L, -2, "sleep");
  lua_pushcfunction(L, sleep_ms);
  lua_setfield(L, -2, "msleep");
  lua_pop(L, 1);
}

} // namespace Lua
