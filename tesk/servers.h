#pragma once
// What the init program's parts share about its two serving threads: the registry of
// the main server loop, the registry of the thread "tesk-svr" (through which every
// change is bracketed by parking that thread), and the count of live programs.
#include "ipc/object_registry.h"

namespace Tesk {

struct Servers
{
  Tavo::Util::Object_registry *main = nullptr;
  Tavo::Util::Object_registry *foreign = nullptr;
};

extern Servers servers;

// Records constructed and not yet terminated or killed.
extern int live_programs;

} // namespace Tesk
