#pragma once
// Fakes for the object layer's tests: switch locks that only keep their word,
// an RCU whose grace period passes when the sleeping thread schedules, table
// blocks from the host heap with a budget, and one event log that shows the order
// in which things happened.
#include <set>
#include <string>
#include <vector>
#include "objects/base/rcu_sleeper.h"
#include "platform/rcu/rcu_item.h"

namespace Fake_obj {

extern std::vector<std::string> events;

// Rcu::call queues here; the sleeper below runs them as the grace period ends.
extern std::vector<Rcu_item *> rcu_pending;
void run_rcu_callbacks();

// The current thread, as the reap list sees it.
struct Sleeper : Rcu_sleeper
{
  bool waiting = false;
  bool slept_with_irqs_on = false;
  void *begin_rcu_wait() override;
  bool end_rcu_wait(void *waiter) override;
  void sleep_while_rcu_wait(void *waiter) override;
};
extern Sleeper sleeper;

// Table blocks: budget of blocks still handed out, the live ones.
extern int page_budget;
extern std::set<void *> live_pages;

// Clears the log, the RCU queue and the page budget (unlimited), installs the sleeper.
void reset();

} // namespace Fake_obj
