#pragma once
// Small helpers of the init program's Lua side: the text of an error value, and the
// wrapper that turns the program's own exceptions inside a Lua function into Lua
// errors (Lua's own errors are C++ exceptions too and pass through untouched).
#include <cstdio>

#include "lauxlib.h"
#include "lua.h"
#include "sys/exceptions.h"
#include "sys/sys.h"

namespace Lua {

// The text of the error value at idx: the field msg of a table error (create raises
// {msg, code}), otherwise the value as tostring shows it. The text is pushed.
char const *push_error_text(lua_State *L, int idx);

// Calls f(L); a Qb exception escaping it becomes a Lua error with its number's text
// and number, "runtime error %s (%d)", followed by ": " and its own text if any.
template<lua_CFunction f>
int protect(lua_State *L)
{
  char msg[160];
  try
    {
      return f(L);
    }
  catch (Qb::Runtime_error const &e)
    {
      char const *t = qb_error_text(int(e.err_no()));
      std::snprintf(msg, sizeof msg, "runtime error %s (%ld)%s%s", t ? t : "", e.err_no(),
                    e.extra_str()[0] ? ": " : "", e.extra_str());
    }
  catch (Qb::Base_exception const &e)
    {
      std::snprintf(msg, sizeof msg, "%s", e.str() ? e.str() : "exception");
    }
  // Raised outside the handler, so that the exception object is gone first.
  return luaL_error(L, "%s", msg);
}

} // namespace Lua
