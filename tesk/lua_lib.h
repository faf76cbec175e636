#pragma once
// The natively built parts of the module "Qb": each is a static Lua::Lib that adds its
// functions or classes to the module when the Lua state is set up. The list is
// ordered by priority (ascending); among equal priorities the part constructed last
// comes first, so that its init runs first.
#include "lua.h"

namespace Lua {

class Lib
{
public:
  explicit Lib(int prio);
  virtual void init(lua_State *L) = 0;

  // Runs init of every part in list order.
  static void init_all(lua_State *L);
  static Lib *first() { return _first; }
  Lib *next() const { return _next; }
  int prio() const { return _prio; }

protected:
  ~Lib() = default;

private:
  int _prio;
  Lib *_next;
  static Lib *_first;
};

// Pushes the module table "Qb" (created empty on first use, kept in package.loaded).
void require_module(lua_State *L);

} // namespace Lua
