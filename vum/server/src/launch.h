#pragma once
// The start of the init program: the in-task runtime "rom/tavo" loaded into a new
// task whose pager is its region map, a stack with the start records, the standard
// and the root name space's capabilities mapped, and the first thread started. The
// runtime then loads the program its loader record names.
#include "cmdline.h"

namespace Vum {

class Allocator;
class App_task;
class Name_space;

struct Launch_params
{
  Text path;
  Text args;
  unsigned tavo_dbg = 2;
  unsigned ldr_flags = 0;
};

// mem: the allocator the program gets (the root one); root: the name space whose
// entries it gets and where the runtime's file is found. Raises Qb::Runtime_error at
// the first step that fails; the caller ends the root task then.
void launch(App_task &app, Allocator &mem, Name_space &root, Launch_params const &p);

} // namespace Vum
