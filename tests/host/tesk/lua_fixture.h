// A Lua state with the libraries the init program opens, for running Lua snippets in
// host tests; a snippet's failure comes back as its error text.
#pragma once
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

class Lua_state
{
public:
  Lua_state();
  ~Lua_state() { lua_close(L); }
  Lua_state(Lua_state const &) = delete;
  Lua_state &operator=(Lua_state const &) = delete;

  // Runs text as a chunk named name; "" on success, else the error value as text.
  std::string run(std::string const &text, char const *name = "=test");
  std::string run(char const *text, unsigned size, char const *name);

  // The global new_userdata(mt): an empty full userdata with the metatable mt, for
  // stubs of values that the bindings make as userdata.
  void add_userdata_maker();

  lua_State *L;
};
