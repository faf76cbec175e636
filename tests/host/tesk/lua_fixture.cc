#include "lua_fixture.h"

Lua_state::Lua_state() : L(luaL_newstate())
{
  static luaL_Reg const libs[] = {
    { LUA_GNAME, luaopen_base }, { LUA_LOADLIBNAME, luaopen_package },
    { LUA_TABLIBNAME, luaopen_table }, { LUA_IOLIBNAME, luaopen_io },
    { LUA_STRLIBNAME, luaopen_string }, { LUA_DBLIBNAME, luaopen_debug },
  };
  for (auto const &l : libs)
    {
      luaL_requiref(L, l.name, l.func, 1);
      lua_pop(L, 1);
    }
}

std::string Lua_state::run(char const *text, unsigned size, char const *name)
{
  if (luaL_loadbuffer(L, text, size, name) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
    {
      std::string e = luaL_tolstring(L, -1, nullptr);
      lua_settop(L, 0);
      return e.empty() ? "(empty error)" : e;
    }
  return "";
}

std::string Lua_state::run(std::string const &text, char const *name)
{
  return run(text.data(), text.size(), name);
}

void Lua_state::add_userdata_maker()
{
  lua_register(L, "new_userdata", [](lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_newuserdatauv(L, 0, 0);
    lua_pushvalue(L, 1);
    lua_setmetatable(L, -2);
    return 1;
  });
}
