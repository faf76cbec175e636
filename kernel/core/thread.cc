#include "core/thread.h"
#include "platform/kassert.h"
#include "platform/kip/kip.h"
#include "platform/kmem.h"
#include "platform/proc.h"

extern "C" char entry_return_from_sp[];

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
      init_kernel_stack(first_user_entry);
      state_add(Thread_dead);
    }
}

Address (*Thread::ku_lookup)(void *space, Address user, size_t len);
void (*Thread::space_ref)(void *space, int delta);

bool Thread::bind(void *space, Address utcb)
{
  enum : size_t { Utcb_size = 512 };
  Address kernel = ku_lookup ? ku_lookup(space, utcb, Utcb_size) : 0;
  if (!kernel)
    return false;

  Proc::Status s = Proc::cli_save();
  lock_space();
  if (this->space())
    {
      unlock_space();
      Proc::sti_restore(s);
      return false;
    }
  set_space(space);
  space_ref(space, +1);
  set_utcb(utcb, kernel);
  // The user program finds its UTCB through the thread registers.
  set_tpidrurw(utcb);
  set_tpidruro(utcb);
  unlock_space();
  Proc::sti_restore(s);
  return true;
}

void Thread::release_task()
{
  kassert((!(state() & Thread_dead) && current() == this)
          || ((state() & Thread_dead) && current() != this));
  Proc::Status s = Proc::cli_save();
  lock_space();
  void *old = space();
  if (!old)
    {
      unlock_space();
      Proc::sti_restore(s);
      return;
    }
  set_space(nullptr);
  unlock_space();
  // A kernel thread needs no translation tables in hyp mode: nothing to switch.
  space_ref(old, -1);
  Proc::sti_restore(s);
}

int Thread::control(Mword pager, Mword exc_handler)
{
  if (pager != Invalid_cap)
    _pager = pager;
  if (exc_handler != Invalid_cap)
    _exc_handler = exc_handler;
  return 0;
}

void Thread::first_user_entry()
{
  Thread *t = static_cast<Thread *>(current());
  kassert(t->state() & Thread_ready_mask);
  if (t->handle_drq())
    t->schedule();
  Proc::sti();
  kassert(current()->state() & Thread_ready);

  Trap_state *f = t->regs();
  for (Mword &r : f->r)
    r = 0;
  // The word at offset 0x400 of the kernel info page; the root pager (the task with
  // the identity space) also gets the page's physical address in r0.
  f->r[1] = *reinterpret_cast<Mword const *>(reinterpret_cast<Address>(Kip::kip()) + 0x400);
  if (identity_fault && identity_fault(t, Identity_probe) >= 0)
    f->r[0] = Mword(Kmem::virt_to_phys(reinterpret_cast<Address>(Kip::kip())));
  f->psr |= 0x110;   // user mode, asynchronous aborts masked

  Proc::cli();
  asm volatile("mov sp, %0\n\tb entry_return_from_sp" : : "r"(f) : "memory");
  __builtin_unreachable();
}
