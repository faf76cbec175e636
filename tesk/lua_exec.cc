#include "lua_exec.h"

#include <cstdio>

#include "lauxlib.h"
#include "lua_app_task.h"
#include "lua_util.h"
#include "qb/err.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace Lua {

Program_launcher *program_launcher;

namespace {

void drop(Exec_cap &c)
{
  if (c.given && !qb_cap_is_invalid(c.sel))
    Tavo::Util::cap_alloc().release(c.sel, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
  c.given = false;
}

void read_number(lua_State *L, char const *field, qb_umword_t *v)
{
  lua_getfield(L, 1, field);
  if (lua_isnumber(L, -1))
    *v = qb_umword_t(lua_tointeger(L, -1));
  lua_pop(L, 1);
}

void read_cap(lua_State *L, char const *field, Exec_cap *c)
{
  qb_cap_sel_t sel;
  unsigned rights;
  if (read_cap_field(L, 1, field, &sel, &rights))
    {
      c->sel = sel;
      c->rights = rights;
      c->given = true;
    }
}

void push_string_arg(lua_State *L, int i, std::vector<std::string> *out)
{
  if (lua_isnil(L, i))
    return;
  size_t n;
  char const *s = luaL_checklstring(L, i, &n);
  out->emplace_back(s, n);
}

int exec(lua_State *L)
{
  luaL_checktype(L, 1, LUA_TTABLE);
  int last = lua_gettop(L);
  int posix_env = 0;
  if (last >= 3 && lua_istable(L, last))
    posix_env = last--;

  Exec_params p;
  if (Tavo::Env const *e = Tavo::env())
    {
      p.log.sel = e->log;
      p.mem.sel = e->mem_alloc;
      p.factory.sel = e->factory;
      p.scheduler.sel = e->scheduler;
      p.dbg_events.sel = e->dbg_events;
      p.rm_fab.sel = e->mem_alloc;
    }
  read_number(L, "base", &p.base);
  p.itas_base = p.base;
  read_number(L, "itas_base", &p.itas_base);
  read_number(L, "ldr_flags", &p.ldr_flags);
  read_number(L, "tavo_dbg", &p.tavo_dbg);
  read_cap(L, "log", &p.log);
  read_cap(L, "mem", &p.mem);
  read_cap(L, "factory", &p.factory);
  read_cap(L, "scheduler", &p.scheduler);
  read_cap(L, "dbg_events", &p.dbg_events);
  read_cap(L, "rm_fab", &p.rm_fab);
  if (lua_getfield(L, 1, "tavo_loader") == LUA_TSTRING)
    p.tavo_loader = lua_tostring(L, -1);
  lua_pop(L, 1);

  p.first_free = p.caps.collect(L, 1, Tavo::First_initial_cap);
  for (int i = 2; i <= last; ++i)
    push_string_arg(L, i, &p.args);
  if (p.args.empty())
    return luaL_argerror(L, 2, "program name expected");
  if (posix_env)
    {
      lua_pushnil(L);
      while (lua_next(L, posix_env))
        {
          size_t kn, vn;
          char const *k = luaL_checklstring(L, -2, &kn);
          char const *v = luaL_checklstring(L, -1, &vn);
          p.env.push_back(std::string(k, kn) + "=" + std::string(v, vn));
          lua_pop(L, 1);
        }
    }

  char msg[200];
  Lua_app_task *t = nullptr;
  try
    {
      t = new Lua_app_task(L, p.rm_fab.sel);
      t->take_ref();
      t->start_running();
      if (!program_launcher)
        throw Qb::Runtime_error(-QB_ENOSYS, "program launch");
      program_launcher->start(p, *t);
      push_app_handle(L, t);
      t->drop_ref();
      return 1;
    }
  catch (Qb::Runtime_error const &e)
    {
      // A start that failed leaves nothing: no record, slot, gate or live count.
      if (t)
        {
          t->kill();
          t->drop_ref();
        }
      char const *text = qb_error_text(int(e.err_no()));
      std::snprintf(msg, sizeof msg, "could not create process: %s (%s: %ld)", text ? text : "",
                    e.extra_str(), e.err_no());
    }
  catch (...)
    {
      if (t)
        {
          t->kill();
          t->drop_ref();
        }
      throw;
    }
  return luaL_error(L, "%s", msg);
}

} // namespace

Exec_params::~Exec_params()
{
  for (Exec_cap *c : { &log, &mem, &factory, &scheduler, &dbg_events, &rm_fab })
    drop(*c);
}

void Lib_exec::init(lua_State *L)
{
  require_module(L);
  lua_pushcfunction(L, protect<exec>);
  lua_setfield(L, -2, "exec");
  lua_pop(L, 1);
}

} // namespace Lua
