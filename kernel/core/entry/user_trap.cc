#include "platform/panic.h"
#include "platform/trap_state.h"

// Traps from user code. No user code runs yet: any such trap is a kernel bug.
extern "C" void hyp_user_trap(Trap_state *ts)
{
  ts->dump();
  panic("trap from user mode, but no user thread exists");
}
