#include "lua_app_task.h"

#include "lauxlib.h"
#include "lua_util.h"
#include "sys/dbg.h"

namespace Lua {

char const App_task_meta[] = "QB_TESK_APP_TASK";

namespace {

struct Handle
{
  Lua_app_task *task;
};

Handle *check_handle(lua_State *L) { return static_cast<Handle *>(luaL_checkudata(L, 1, App_task_meta)); }

// Holds a reference on the record for the length of a method.
struct Hold
{
  explicit Hold(Lua_app_task *t) : t(t) { if (t) t->take_ref(); }
  ~Hold() { if (t) t->drop_ref(); }
  Lua_app_task *t;
};

void consume(Handle *h)
{
  if (Lua_app_task *t = h->task)
    {
      h->task = nullptr;
      t->drop_ref();
    }
}

void push_exit_code(lua_State *L, App_task const *t)
{
  if (t->exit_code_valid())
    lua_pushinteger(L, lua_Integer(qb_mword_t(t->exit_code())));
  else
    lua_pushnil(L);
}

int h_state(lua_State *L)
{
  Handle *h = check_handle(L);
  if (!h->task)
    return 0;
  static char const *const names[] = { "initializing", "running", "zombie" };
  lua_pushstring(L, names[h->task->state()]);
  return 1;
}

int h_exit_code(lua_State *L)
{
  Handle *h = check_handle(L);
  if (!h->task)
    return 0;
  push_exit_code(L, h->task);
  return 1;
}

int h_wait(lua_State *L)
{
  Handle *h = check_handle(L);
  if (!h->task)
    return 0;
  Hold hold(h->task);
  h->task->wait();
  push_exit_code(L, h->task);
  consume(h);
  return 1;
}

int h_kill(lua_State *L)
{
  Handle *h = check_handle(L);
  if (!h->task)
    return 0;
  Hold hold(h->task);
  if (h->task->state() == App_task::Zombie)
    push_exit_code(L, h->task);
  else
    {
      h->task->kill();
      lua_pushliteral(L, "killed");
    }
  consume(h);
  return 1;
}

int h_exit_handler(lua_State *L)
{
  Handle *h = check_handle(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  Lua_app_task *t = h->task;
  if (t && t->handler() != -2)
    return luaL_error(L, "exit_handler callback already registered");
  if (!t || t->state() == App_task::Zombie)
    {
      lua_pushvalue(L, 2);
      if (t)
        push_exit_code(L, t);
      else
        lua_pushnil(L);
      lua_call(L, 1, 0);
      lua_pushboolean(L, 0);
      return 1;
    }
  lua_pushvalue(L, 2);
  t->set_handler(luaL_ref(L, LUA_REGISTRYINDEX));
  lua_pushboolean(L, 1);
  return 1;
}

int h_gc(lua_State *L)
{
  consume(check_handle(L));
  return 0;
}

uintptr_t addr(lua_State *L, int i)
{
  return uintptr_t(static_cast<Handle *>(luaL_checkudata(L, i, App_task_meta))->task);
}

int h_eq(lua_State *L) { lua_pushboolean(L, addr(L, 1) == addr(L, 2)); return 1; }
int h_lt(lua_State *L) { lua_pushboolean(L, addr(L, 1) < addr(L, 2)); return 1; }
int h_le(lua_State *L) { lua_pushboolean(L, addr(L, 1) <= addr(L, 2)); return 1; }

} // namespace

Lua_app_task::~Lua_app_task()
{
  if (_handler != -2)
    luaL_unref(_lua, LUA_REGISTRYINDEX, _handler);
}

void Lua_app_task::on_exit()
{
  if (_handler == -2)
    return;
  lua_rawgeti(_lua, LUA_REGISTRYINDEX, _handler);
  push_exit_code(_lua, this);
  if (lua_pcall(_lua, 1, 0, 0) != LUA_OK)
    {
      Qb::Err(Qb::Err::Normal, "Tesk").printf("lua error: %s.\n", luaL_tolstring(_lua, -1, nullptr));
      lua_pop(_lua, 2);
    }
}

void push_app_handle(lua_State *L, Lua_app_task *t)
{
  auto *h = static_cast<Handle *>(lua_newuserdatauv(L, sizeof(Handle), 1));
  h->task = t;
  t->take_ref();
  if (luaL_newmetatable(L, App_task_meta))
    {
      static luaL_Reg const methods[] = {
        { "state", protect<h_state> }, { "exit_code", protect<h_exit_code> },
        { "wait", protect<h_wait> }, { "kill", protect<h_kill> },
        { "exit_handler", protect<h_exit_handler> }, { nullptr, nullptr },
      };
      static luaL_Reg const meta[] = {
        { "__gc", h_gc }, { "__eq", h_eq }, { "__lt", h_lt }, { "__le", h_le }, { nullptr, nullptr },
      };
      luaL_setfuncs(L, meta, 0);
      lua_newtable(L);
      luaL_setfuncs(L, methods, 0);
      lua_setfield(L, -2, "__index");
    }
  lua_setmetatable(L, -2);
}

} // namespace Lua
