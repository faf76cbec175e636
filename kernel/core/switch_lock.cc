#include "core/context.h"
#include "core/switch_lock.h"
#include "platform/kassert.h"
#include "platform/panic.h"
#include "platform/proc.h"

namespace {

// One step of helping: lend the current context's time to the owner, or, when that is
// not possible, let interrupts in for a moment.
void help_owner(Switch_lock::Word const volatile *word, Context *c, Mword owner_word)
{
  Context *owner = reinterpret_cast<Context *>(owner_word & ~Mword(1));
  if (c->switch_to_lock_owner(owner, word, owner_word) != Context::Switch_failed)
    return;
  Proc::sti();
  Proc::cli();
  if (c->home_cpu() != current_cpu())
    c->schedule();
}

} // namespace

Switch_lock::Status Switch_lock::lock()
{
  Context *c = current();
  Proc::Status s = Proc::cli_save();
  Status result;
  for (;;)
    {
      Mword w = __atomic_load_n(&_word, __ATOMIC_ACQUIRE);
      if (w & 1)
        { result = Invalid; break; }
      if ((w & ~Mword(1)) == reinterpret_cast<Mword>(c))
        { result = Locked_already; break; }
      if (w)
        {
          help_owner(&_word, c, w);
          continue;
        }
      bool first = c->lock_cnt() <= 0;
      if (first)
        {
          kassert(current_cpu() == c->home_cpu());
          Mword expected = 0;
          while (!__atomic_compare_exchange_n(&c->running_under_lock(), &expected, 2, false,
                                              __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
            expected = 0;   // a helping thread's claim is in progress
        }
      else
        kassert(c->running_under_lock());
      Mword expected = 0;
      if (__atomic_compare_exchange_n(&_word, &expected, reinterpret_cast<Mword>(c), false,
                                      __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
        {
          c->inc_lock_cnt();
          result = Locked;
          break;
        }
      if (first)
        c->running_under_lock() = 0;
    }
  Proc::sti_restore(s);
  return result;
}

void Switch_lock::clear()
{
  Context *o = current();
  Proc::Status s = Proc::cli_save();
  kassert((__atomic_load_n(&_word, __ATOMIC_RELAXED) & ~Mword(1)) == reinterpret_cast<Mword>(o));
  __atomic_and_fetch(&_word, Mword(1), __ATOMIC_RELEASE);
  o->dec_lock_cnt();
  bool home = o->get_cpu() == o->home_cpu();
  if (o->lock_cnt() == 0 && home)
    __atomic_store_n(&o->running_under_lock(), 0, __ATOMIC_RELEASE);

  Context *donor = o->donor();
  if (donor && donor != o)
    {
      // A helping thread lent its time: give it back.
      if (donor->home_cpu() == current_cpu())
        {
          if (o->switch_to_context(donor, Context::Ignore_helping) == Context::Switch_resched)
            o->schedule();
        }
      else
        o->schedule();
    }
  else if (o->lock_cnt() == 0 && !home)
    o->schedule();

  if (o->lock_cnt() == 0 && o->get_cpu() == o->home_cpu() && o->running_under_lock() == 2)
    o->running_under_lock() = 0;
  Proc::sti_restore(s);
}

void Switch_lock::invalidate()
{
  Proc::Status s = Proc::cli_save();
  __atomic_or_fetch(&_word, Mword(1), __ATOMIC_ACQ_REL);
  Proc::sti_restore(s);
}

void Switch_lock::wait_free()
{
  Context *c = current();
  Proc::Status s = Proc::cli_save();
  kassert(!valid());
  Mword w = __atomic_load_n(&_word, __ATOMIC_ACQUIRE);
  if ((w & ~Mword(1)) == reinterpret_cast<Mword>(c))
    panic("Current thread owns Switch_lock and attempts to destroy it");
  while ((w = __atomic_load_n(&_word, __ATOMIC_ACQUIRE)) > 1)
    help_owner(&_word, c, w);
  Proc::sti_restore(s);
}
