#include "command_channel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "lauxlib.h"
#include "lua_util.h"
#include "qb/err.h"

namespace {

qb_msg_tag_t label_only(int label) { return qb_msg_tag(label, 0, 0, 0); }

// The channel's protocol number is 0, which the framework's records leave unnamed;
// clients still learn its name from the meta protocol.
Qb::Type_info const *channel_type()
{
  static Qb::Type_info const ti{ Tavo::Tesk::Cmd_control::Protocol, 0, nullptr,
                                 typeid(Tavo::Tesk::Cmd_control).name() };
  return &ti;
}

char const Env_key[] = "Qb::Tesk::CHANNEL_ENV";

// The base functions a channel text may use: none reaches files, the debug library
// or C modules.
char const *const safe_base[] = {
  "assert", "error", "ipairs", "next", "pairs", "pcall", "print", "rawequal", "rawget",
  "rawlen", "rawset", "select", "setmetatable", "getmetatable", "tonumber", "tostring",
  "type", "xpcall", "collectgarbage", "_VERSION",
};

// require inside the channel: only the module and the two libraries it also has.
int channel_require(lua_State *L)
{
  size_t n;
  char const *name = luaL_checklstring(L, 1, &n);
  if (std::strcmp(name, "Qb") && std::strcmp(name, "string") && std::strcmp(name, "table"))
    return luaL_error(L, "module '%s' not available here", name);
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_getfield(L, -1, name);
  return 1;
}

// load inside the channel: text only, in the channel's environment unless the text
// names another one.
int channel_load(lua_State *L)
{
  size_t n;
  char const *s = luaL_checklstring(L, 1, &n);
  char const *chunkname = luaL_optstring(L, 2, s);
  int const env = !lua_isnone(L, 4);
  if (luaL_loadbufferx(L, s, n, chunkname, "t") != LUA_OK)
    {
      luaL_pushfail(L);
      lua_insert(L, -2);
      return 2;
    }
  if (env)
    lua_pushvalue(L, 4);
  else
    Lua::push_channel_env(L);
  lua_setupvalue(L, -2, 1);
  return 1;
}

// A copy of a library table, so that a channel text cannot replace what the script
// itself calls.
void copy_library(lua_State *L, char const *name)
{
  lua_newtable(L);
  lua_getglobal(L, name);
  if (lua_istable(L, -1))
    {
      lua_pushnil(L);
      while (lua_next(L, -2))
        {
          lua_pushvalue(L, -2);
          lua_insert(L, -2);
          lua_settable(L, -5);
        }
    }
  lua_pop(L, 1);
}

} // namespace

namespace Lua {

void push_channel_env(lua_State *L)
{
  if (lua_getfield(L, LUA_REGISTRYINDEX, Env_key) == LUA_TTABLE)
    return;
  lua_pop(L, 1);
  lua_newtable(L);
  for (char const *name : safe_base)
    {
      lua_getglobal(L, name);
      lua_setfield(L, -2, name);
    }
  copy_library(L, "string");
  lua_setfield(L, -2, "string");
  copy_library(L, "table");
  lua_setfield(L, -2, "table");
  lua_pushcfunction(L, channel_require);
  lua_setfield(L, -2, "require");
  lua_pushcfunction(L, channel_load);
  lua_setfield(L, -2, "load");
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "_G");
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, Env_key);
}

} // namespace Lua

int Command_dispatcher::execute(unsigned len, char const *text, char *out, unsigned *out_len)
{
  lua_State *L = _lua;
  int const top = lua_gettop(L);
  unsigned const n = len < Max_chunk ? len : Max_chunk;
  char buf[Text_buffer];
  std::memcpy(buf, text, n);
  unsigned const chunk = n ? n - 1 : 0;
  *out_len = 0;

  // Text only: a precompiled chunk is not checked by the interpreter.
  if (luaL_loadbufferx(L, buf, chunk, "argument", "t") != LUA_OK)
    {
      std::fprintf(stderr, "lua couldn't parse '%.*s': %s.\n", int(chunk), buf,
                   Lua::push_error_text(L, -1));
      lua_settop(L, top);
      return -QB_EINVAL;
    }
  Lua::push_channel_env(L);
  lua_setupvalue(L, -2, 1);
  if (lua_pcall(L, 0, 1, 0) != LUA_OK)
    {
      std::fprintf(stderr, "lua couldn't execute '%.*s': %s.\n", int(chunk), buf,
                   Lua::push_error_text(L, -1));
      lua_settop(L, top);
      return -QB_EIO;
    }
  size_t r;
  char const *s = luaL_tolstring(L, -1, &r);
  if (r > Max_result)
    r = Max_result;
  std::memcpy(out, s, r);
  *out_len = unsigned(r);
  lua_settop(L, top);
  return 0;
}

qb_msg_tag_t Command_dispatcher::dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  if (proto == QB_PROTO_META)
    return Qb::meta_dispatch(channel_type(), tag, u);
  if (proto != Tavo::Tesk::Cmd_control::Protocol)
    return label_only(-QB_EBADPROTO);
  // Running Lua is writing to the init program: the gate's read-only holders may not.
  if (!(label & 1))
    return label_only(-QB_EPERM);

  unsigned const words = qb_msg_tag_words(tag);
  if (words == 0)
    return label_only(-QB_EMSGTOOSHORT);
  if (u->mr[0] != 0)
    return label_only(-QB_ENOSYS);
  qb_umword_t const len = u->mr[1];
  if (words + 2 * qb_msg_tag_items(tag) > QB_MSG_DATA_WORDS || words < 2 || len == ~qb_umword_t(0)
      || len == 0 || len > 4 * words - 8)
    return label_only(-QB_EMSGTOOSHORT);

  char *bytes = reinterpret_cast<char *>(u->mr);
  bytes[8 + len - 1] = 0;
  unsigned r = 0;
  int const res = execute(len, bytes + 8, bytes + 2, &r);
  if (res < 0)
    return label_only(res);
  if (r > Max_result)
    return label_only(-QB_EMSGTOOLONG);
  uint16_t const r16 = uint16_t(r);
  std::memcpy(bytes, &r16, 2);
  return qb_msg_tag(0, (r + 5) / 4, 0, 0);
}
