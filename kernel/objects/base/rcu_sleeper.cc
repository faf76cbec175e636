#include "objects/base/rcu_sleeper.h"
#include "platform/kassert.h"
#include "platform/proc.h"
#include "platform/rcu/rcu_item.h"

Rcu_sleeper *(*Rcu_sleeper::current)();

namespace {

struct Grace_period_wait : Rcu_item
{
  Rcu_sleeper *sleeper;
  void *waiter;
};

bool end_grace_period_wait(Rcu_item *i)
{
  auto *w = static_cast<Grace_period_wait *>(i);
  return w->sleeper->end_rcu_wait(w->waiter);
}

} // namespace

void Rcu_sleeper::wait_grace_period()
{
  Proc::Status s = Proc::cli_save();
  kassert(current);
  // The item lives on this stack: the thread leaves only after the callback ran.
  Grace_period_wait w;
  w.sleeper = current();
  w.waiter = w.sleeper->begin_rcu_wait();
  Rcu::call(&w, end_grace_period_wait);
  w.sleeper->sleep_while_rcu_wait(w.waiter);
  Proc::sti_restore(s);
}
