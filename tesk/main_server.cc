#include "main_server.h"

#include "command_channel.h"
#include "lua_cap.h"
#include "lua_util.h"
#include "servers.h"
#include "sys/counting_cap_alloc.h"
#include "sys/exceptions.h"

namespace Tesk {

Main_server *main_server;

void Main_server::before_wait()
{
  if (wait_and_exit && live_programs == 0)
    throw App_termination{};
}

void server_loop(bool wait_and_exit)
{
  if (!main_server || main_server->entered)
    return;
  main_server->entered = true;
  main_server->wait_and_exit = wait_and_exit;
  main_server->loop();
}

} // namespace Tesk

namespace Lua {

namespace {

// A reference on the gate for the length of the call.
struct Gate_ref
{
  explicit Gate_ref(qb_cap_sel_t s) : sel(s) { Tavo::Util::cap_alloc().take(sel); }
  ~Gate_ref() { Tavo::Util::cap_alloc().release(sel, QB_BASE_TASK_CAP, QB_UNMAP_SELF); }
  qb_cap_sel_t sel;
};

int server_loop(lua_State *L)
{
  Cap *gate = check_cap(L, 1);
  Gate_ref ref(gate->sel);
  Command_dispatcher dispatcher(L);
  auto *reg = Tesk::main_server ? Tesk::main_server->registry() : nullptr;
  if (!reg || qb_cap_is_invalid(reg->register_obj(&dispatcher, gate->sel)))
    throw Qb::Runtime_error(-QB_ENOMEM, "Register command dispatcher endpoint.");
  Tesk::server_loop(false);
  // The loop ran already (a nested call): this dispatcher goes again.
  reg->unregister_obj(&dispatcher, true);
  return 0;
}

} // namespace

void Lib_server::init(lua_State *L)
{
  require_module(L);
  lua_pushcfunction(L, protect<server_loop>);
  lua_setfield(L, -2, "server_loop");
  lua_pop(L, 1);
}

} // namespace Lua
