#include "platform/init_calls.h"
#include "platform/startup/startup.h"

extern "C" Init_fn const _ctor_early_start[], _ctor_early_end[];
extern "C" Init_fn const _ctor_late_start[], _ctor_late_end[];
extern "C" Init_fn const _ctor_main_start[], _ctor_main_end[];
extern "C" Init_fn const _ctor_second_start[], _ctor_second_end[];

namespace Init_calls {

void run(Init_fn const *first, Init_fn const *last)
{
  for (; first != last; ++first)
    (*first)();
}

void run_static_ctors()
{
  run(_ctor_main_start, _ctor_main_end);
  run(_ctor_second_start, _ctor_second_end);
}

void run_early()
{
  run(_ctor_early_start, _ctor_early_end);
  run(_ctor_second_start, _ctor_second_end);
}

void run_late() { run(_ctor_late_start, _ctor_late_end); }

} // namespace Init_calls

// The C entry, called by the virtual entry on the boot stack.
extern "C" [[noreturn]] void kernel_c_entry()
{
  Init_calls::run_static_ctors();
  kernel_main();
}
