#pragma once
// The init program's start-up on the Lua side: the state with its libraries, the
// module "Qb" and the embedded library, the statements and the script of the command
// line.
#include "lua.h"
#include "qb/types.h"

namespace Tesk {

// The Lua state after start-up (null when none could be made); used afterwards by the
// main thread only.
extern lua_State *lua_state;
// The program's own loader record, from the aux vector (0: none).
extern qb_addr_t loader_aux;

// The value of the last aux-vector entry of type AT_TAVO_AUX behind argv and the
// environment vector, or 0.
qb_addr_t find_loader_aux(int argc, char **argv);

// Creates the Lua state and runs everything of the start-up on it; returns when the
// script has finished.
void run_init_script(int argc, char **argv);

// Loads and runs text under chunk name: 0, or 1 after printing the error.
int run_chunk(lua_State *L, char const *text, unsigned len, char const *name);

} // namespace Tesk
