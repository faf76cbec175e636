#pragma once
// Qb.exec: a program started from a start-environment table. What is particular to
// the init program (reading the table, the record and its handle, the initial
// capabilities, arguments and environment strings) is here; the launch itself (task,
// in-task runtime, stack, thread) is the program launcher's.
#include <string>
#include <vector>

#include "initial_caps.h"
#include "lua_lib.h"

namespace Lua {

class Lua_app_task;

struct Exec_cap
{
  qb_cap_sel_t sel = QB_INVALID_CAP;
  unsigned rights = 7;       // a default goes with all rights
  bool given = false;        // a counted reference is held
};

// Everything the launcher needs of one start.
struct Exec_params
{
  enum : qb_addr_t { No_base = ~qb_addr_t(0) };
  qb_addr_t base = No_base;
  qb_addr_t itas_base = No_base;
  qb_umword_t ldr_flags = 0;
  qb_umword_t tavo_dbg = 0;
  Exec_cap log, mem, factory, scheduler, dbg_events, rm_fab;
  std::string tavo_loader = "rom/tavo";
  std::vector<std::string> args;      // args[0] is the program
  std::vector<std::string> env;       // "key=value"
  Initial_caps caps;
  qb_cap_sel_t first_free = 0;        // after the initial capabilities

  Exec_params() = default;
  Exec_params(Exec_params const &) = delete;
  Exec_params &operator=(Exec_params const &) = delete;
  ~Exec_params();
};

// Starts the program of p in the task, thread and region-map slots of t; raises
// Qb::Runtime_error.
class Program_launcher
{
public:
  virtual void start(Exec_params const &p, Lua_app_task &t) = 0;

protected:
  ~Program_launcher() = default;
};

// The program's launcher; null while there is none (exec then fails).
extern Program_launcher *program_launcher;

struct Lib_exec : Lib
{
  Lib_exec() : Lib(1) {}
  void init(lua_State *L) override;
};

} // namespace Lua
