#include "core/thread.h"
#include "platform/kassert.h"

Thread::Thread(Memory_quota *quota, Kind kind)
: _quota(quota)
{
  if (kind == Kind::User)
    kassert(state(false) == 0);
  inc_ref();
  _magic = Magic;
  if (kind == Kind::User)
    {
      Trap_state *f = regs();
      for (Mword &r : f->r)
        r = 0;
      f->usp = f->ulr = f->km_lr = f->pc = 0;
      f->psr = 0x10;   // user mode
      state_add(Thread_dead);
    }
}

int Thread::control(Mword pager, Mword exc_handler)
{
  if (pager != Invalid_cap)
    _pager = pager;
  if (exc_handler != Invalid_cap)
    _exc_handler = exc_handler;
  return 0;
}
