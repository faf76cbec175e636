#include "init.h"

#include <getopt.h>
#include <cstdio>
#include <cstring>

#include "lauxlib.h"
#include "lua_cap.h"
#include "lua_lib.h"
#include "lua_util.h"
#include "lualib.h"
#include "qb/start_records.h"

extern const char tesk_lua[];
extern const unsigned tesk_lua_size;

namespace Tesk {

lua_State *lua_state;
qb_addr_t loader_aux;

namespace {

char const Backtracer_start[] = "require(\"Qb\").Loader.auto_start_backtracer()";

enum : int { Opt_execute = 'e', Opt_no_backtracer = 0x100 };

option const long_options[] = {
  { "execute", required_argument, nullptr, Opt_execute },
  { "disable-backtracer-autoload", no_argument, nullptr, Opt_no_backtracer },
  { nullptr, 0, nullptr, 0 },
};

void open_libraries(lua_State *L)
{
  static luaL_Reg const libs[] = {
    { LUA_GNAME, luaopen_base }, { LUA_LOADLIBNAME, luaopen_package },
    { LUA_TABLIBNAME, luaopen_table }, { LUA_IOLIBNAME, luaopen_io },
    { LUA_STRLIBNAME, luaopen_string }, { LUA_LOADLIBNAME, luaopen_package },
    { LUA_DBLIBNAME, luaopen_debug },
  };
  for (auto const &l : libs)
    {
      luaL_requiref(L, l.name, l.func, 1);
      lua_pop(L, 1);
    }
}

// Both C libraries start over (their internal position included) only from 0.
void reset_getopt() { optind = 0; }

} // namespace

qb_addr_t find_loader_aux(int argc, char **argv)
{
  char **p = argv + argc + 1;
  while (*p)
    ++p;
  qb_addr_t found = 0;
  for (qb_umword_t const *a = reinterpret_cast<qb_umword_t const *>(p + 1); a[0]; a += 2)
    if (a[0] == AT_TAVO_AUX)
      found = a[1];
  return found;
}

int run_chunk(lua_State *L, char const *text, unsigned len, char const *name)
{
  if (luaL_loadbuffer(L, text, len, name) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
    {
      std::fprintf(stderr, "lua error: %s.\n", luaL_tolstring(L, -1, nullptr));
      lua_pop(L, 2);
      return 1;
    }
  lua_pop(L, 1);
  return 0;
}

void run_init_script(int argc, char **argv)
{
  std::printf("Tesk says: Hi World!\n");
  lua_State *L = luaL_newstate();
  lua_state = L;
  if (!L)
    return;
  open_libraries(L);
  Lua::init_cap_types(L);
  Lua::Lib::init_all(L);

  if (run_chunk(L, tesk_lua, tesk_lua_size, "@tesk.lua"))
    return;

  bool backtracer = true;
  reset_getopt();
  for (int c; (c = getopt_long(argc, argv, "+e:", long_options, nullptr)) != -1;)
    {
      if (c == Opt_execute)
        {
          if (run_chunk(L, optarg, unsigned(std::strlen(optarg)), optarg))
            std::fprintf(stderr, "Error executing cmdline statement\n");
        }
      else if (c == Opt_no_backtracer)
        backtracer = false;
    }

  if (backtracer && run_chunk(L, Backtracer_start, sizeof Backtracer_start - 1, "@bt-start"))
    std::fprintf(stderr, "Error auto starting backtracer\n");

  char const *script = optind < argc ? argv[optind] : nullptr;
  if (script)
    {
      lua_createtable(L, argc - optind, 1);
      for (int i = optind; i < argc; ++i)
        {
          lua_pushstring(L, argv[i]);
          lua_rawseti(L, -2, i - optind);
        }
      lua_setglobal(L, "arg");
    }

  // Without a script the file is standard input; the line names it as C would.
  std::printf("Tesk: loading file: '%s'\n", script ? script : "(null)");
  std::fflush(stdout);
  if (luaL_loadfile(L, script) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK)
    {
      std::fprintf(stderr, "lua error: %s.\n", Lua::push_error_text(L, -1));
    }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT);
}

} // namespace Tesk
