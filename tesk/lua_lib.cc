#include "lua_lib.h"

#include "lauxlib.h"

namespace Lua {

Lib *Lib::_first;

Lib::Lib(int prio) : _prio(prio)
{
  Lib **p = &_first;
  while (*p && (*p)->_prio < prio)
    p = &(*p)->_next;
  _next = *p;
  *p = this;
}

void Lib::init_all(lua_State *L)
{
  for (Lib *l = _first; l; l = l->_next)
    l->init(L);
}

namespace {
int open_module(lua_State *L)
{
  lua_newtable(L);
  return 1;
}
}

void require_module(lua_State *L)
{
  luaL_requiref(L, "Qb", open_module, 0);
}

} // namespace Lua
