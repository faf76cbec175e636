#include "lua_util.h"

namespace Lua {

char const *push_error_text(lua_State *L, int idx)
{
  idx = lua_absindex(L, idx);
  if (lua_type(L, idx) == LUA_TTABLE)
    {
      lua_getfield(L, idx, "msg");
      char const *s = luaL_tolstring(L, -1, nullptr);
      lua_remove(L, -2);
      return s;
    }
  return luaL_tolstring(L, idx, nullptr);
}

} // namespace Lua
