#pragma once
// The main thread's server loop: the command channel and the exits of started
// programs; in "--wait-and-exit" mode it ends the program once no started program is
// live.
#include "ipc/server.h"
#include "lua_lib.h"

namespace Tesk {

// Thrown by the main loop to end the program; main returns 0 on it.
struct App_termination {};

class Main_server : public Tavo::Util::Registry_server
{
public:
  Main_server(qb_cap_sel_t thread, qb_cap_sel_t factory, Qb::Cap_alloc_iface *caps)
    : Registry_server(thread, factory, caps) {}
  bool wait_and_exit = false;
  bool entered = false;

protected:
  void before_wait() override;
};

// The program's main server, set by main.
extern Main_server *main_server;

// Enters the main loop with the flag and never returns; a nested call (the loop runs
// already) returns at once and changes nothing.
void server_loop(bool wait_and_exit);

} // namespace Tesk

namespace Lua {
// Qb.server_loop: binds a command dispatcher to the gate given and serves.
struct Lib_server : Lib
{
  Lib_server() : Lib(1) {}
  void init(lua_State *L) override;
};
}
