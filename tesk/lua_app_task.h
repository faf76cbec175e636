#pragma once
// A program started from Lua: its record with the Lua exit handler, and the handle
// ("QB_TESK_APP_TASK") through which a script asks for its state, waits for it, kills
// it or registers the handler.
#include "app_task.h"
#include "lua.h"

namespace Lua {

class Lua_app_task : public App_task
{
public:
  Lua_app_task(lua_State *L, qb_cap_sel_t rm_fab) : App_task(rm_fab), _lua(L) {}
  ~Lua_app_task() override;
  void on_exit() override;

  int handler() const { return _handler; }
  void set_handler(int ref) { _handler = ref; }

private:
  lua_State *_lua;
  int _handler = -2;    // no reference
};

extern char const App_task_meta[];   // "QB_TESK_APP_TASK"

// Pushes a handle holding a new reference on t.
void push_app_handle(lua_State *L, Lua_app_task *t);

} // namespace Lua
