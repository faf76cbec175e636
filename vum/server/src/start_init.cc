// The last step of the root task's start-up: the init program, started through the
// in-task runtime in a task of its own whose parent is the root task.
#include "alloc.h"
#include "app_task.h"
#include "debug.h"
#include "heap.h"
#include "launch.h"
#include "name_space.h"
#include "sys/env.h"

namespace Vum {

namespace {
unsigned runtime_dbg = 2;
unsigned runtime_ldr_flags = 0;
}

void set_runtime_options(unsigned tavo_dbg, unsigned ldr_flags)
{
  runtime_dbg = tavo_dbg;
  runtime_ldr_flags = ldr_flags;
}

void start_init(Text path, Text args)
{
  Dbg(Dbg::Info).printf("Starting: %.*s %.*s\n", int(path.len), path.s, int(args.len), args.s);
  App_task *app = new (vum_alloc()) App_task(Allocator::root(), Tavo::kip());
  Launch_params p;
  p.path = path;
  p.args = args;
  p.tavo_dbg = runtime_dbg;
  p.ldr_flags = runtime_ldr_flags;
  launch(*app, Allocator::root(), Name_space::root(), p);
}

} // namespace Vum
