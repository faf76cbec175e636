#pragma once
// The init program's launcher: a program started from Lua goes into the task, thread
// and region-map slots of its record, with the record's parent receiver as parent, the
// start environment's standard capabilities and its initial capabilities placed and
// limited as the start environment asked; the loader's remote launch does the rest.
#include "lua_exec.h"

namespace Tesk {

class Program_launcher : public Lua::Program_launcher
{
public:
  void start(Lua::Exec_params const &p, Lua::Lua_app_task &t) override;
};

} // namespace Tesk
