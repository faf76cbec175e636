// Traps from user code: system calls go through the system-call table; every other
// exception goes to the exception path.
#include "core/context.h"
#include "core/entry/syscall.h"
#include "core/entry/user_trap.h"
#include "platform/console/kout.h"
#include "platform/proc.h"
#include "platform/trap_state.h"

namespace Syscall {
Entry volatile table[Num_calls];
}

namespace {

enum : Mword { Ec_svc = 0x11, Hsr_il = 1u << 25 };

// Until exceptions are delivered as IPC, a thread whose exception nobody takes stops
// for good, as one whose handler never answers would.
void stop_faulting_thread(Trap_state *ts)
{
  kprintf("KERNEL: unhandled user exception in thread %p\n", current());
  ts->dump();
  current()->state_del(Thread_ready);
  current()->schedule();
}

} // namespace

void (*User_trap::exception)(Trap_state *ts) = stop_faulting_thread;

extern "C" void hyp_user_trap(Trap_state *ts)
{
  Context *self = current();
  self->state_del(Thread_cancel);
  if (ts->exception_class() == Ec_svc)
    {
      auto *frame = reinterpret_cast<Syscall_frame *>(&ts->r[0]);
      Mword n = frame->number;
      if (n < Syscall::Num_calls && Syscall::table[n])
        {
          Syscall::table[n](frame);
          return;
        }
      // No such call: the exception path sees the pc on the svc itself.
      ts->pc -= (ts->error & Hsr_il) ? 4 : 2;
    }
  User_trap::exception(ts);
}
