#include "platform/output_lock.h"
#include "platform/proc.h"

Mword volatile Output_lock::_owner = Output_lock::Free;

Mword Output_lock::my_id() { return Proc::mpidr() & 0xffffff; }

bool Output_lock::held_by_me() { return _owner == my_id(); }

Mword Output_lock::lock()
{
  // The token also keeps the exact I and F bits, so that unlock restores only what
  // was unmasked before.
  Proc::Status s = Proc::cli_save();
  Mword token = s ? (Irqs_were_off | s) : 0;
  Mword me = my_id();
  if (_owner == me)
    return token | Was_held;

  for (;;)
    {
      while (_owner != Free)
        Proc::yield();
      Mword expected = Free;
      if (__atomic_compare_exchange_n(&_owner, &expected, me, false, __ATOMIC_ACQUIRE,
                                      __ATOMIC_RELAXED))
        break;
    }
  Proc::dmb();
  return token;
}

void Output_lock::unlock(Mword token)
{
  if (!(token & Was_held))
    {
      // Order the device writes of the output before the release.
      Proc::dmb();
      __atomic_store_n(&_owner, Free, __ATOMIC_RELEASE);
    }
  Proc::sti_restore(token & (Proc::Sti_mask_i | Proc::Sti_mask_f));
}

void Output_lock::release_if_owner()
{
  if (held_by_me())
    {
      Proc::dmb();
      __atomic_store_n(&_owner, Free, __ATOMIC_RELEASE);
    }
}
