#include "object_fakes.h"
#include <cstdlib>
#include <cstring>
#include "core/switch_lock.h"
#include "fakes/fakes.h"
#include "objects/caps/cap_pages.h"

namespace Fake_obj {

std::vector<std::string> events;
std::vector<Rcu_item *> rcu_pending;
Sleeper sleeper;
int page_budget;
std::set<void *> live_pages;

void run_rcu_callbacks()
{
  std::vector<Rcu_item *> items;
  items.swap(rcu_pending);
  for (Rcu_item *i : items)
    i->callback(i);
}

void *Sleeper::begin_rcu_wait()
{
  events.push_back("rcu wait");
  waiting = true;
  return this;
}

bool Sleeper::end_rcu_wait(void *waiter)
{
  if (waiter != this)
    throw Fake::Kernel_stop("woke the wrong waiter");
  events.push_back("rcu woken");
  waiting = false;
  return false;
}

void Sleeper::sleep_while_rcu_wait(void *)
{
  slept_with_irqs_on = slept_with_irqs_on || !Fake::cpu.irqs_off;
  // Other CPUs pass their quiescent states while this thread sleeps.
  events.push_back("grace period");
  run_rcu_callbacks();
  if (waiting)
    throw Fake::Kernel_stop("sleeping thread was never woken");
}

void reset()
{
  events.clear();
  rcu_pending.clear();
  sleeper = Sleeper();
  page_budget = 1 << 30;
  Rcu_sleeper::current = [] { return static_cast<Rcu_sleeper *>(&sleeper); };
}

} // namespace Fake_obj

namespace Rcu {
void call(Rcu_item *item, bool (*callback)(Rcu_item *))
{
  Fake_obj::events.push_back("rcu call");
  item->callback = callback;
  Fake_obj::rcu_pending.push_back(item);
}
}

// Only the word matters here: the object layer invalidates and waits; contention
// belongs to the switch-lock tests.
Switch_lock::Status Switch_lock::lock()
{
  if (_word & 1)
    return Invalid;
  if (_word)
    return Locked_already;
  _word = 0x1000;   // a made-up owner context
  Fake_obj::events.push_back("lock");
  return Locked;
}

void Switch_lock::clear()
{
  _word &= 1;
  Fake_obj::events.push_back("unlock");
}

void Switch_lock::invalidate() { __atomic_fetch_or(&_word, Mword(1), __ATOMIC_RELAXED); }

void Switch_lock::wait_free()
{
  if (valid())
    throw Fake::Kernel_stop("wait_free on a valid lock");
  Fake_obj::events.push_back("wait free");
}

namespace Cap_pages {
void *alloc()
{
  if (Fake_obj::page_budget <= 0)
    return nullptr;
  --Fake_obj::page_budget;
  void *p = std::aligned_alloc(4096, 4096);
  std::memset(p, 0xa5, 4096);   // tables must clear what they get
  Fake_obj::live_pages.insert(p);
  return p;
}

void free(void *page)
{
  if (!Fake_obj::live_pages.erase(page))
    throw Fake::Kernel_stop("freeing an unknown table block");
  std::free(page);
}
}
