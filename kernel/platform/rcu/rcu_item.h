#pragma once
// Work deferred until every active CPU has passed a quiescent state.
#include "platform/types.h"

struct Rcu_item
{
  Rcu_item *next = nullptr;
  // Runs after the grace period; true asks the caller to reschedule.
  bool (*callback)(Rcu_item *) = nullptr;
};

namespace Rcu {
// Queues item on the current CPU; callback runs after the next grace period.
void call(Rcu_item *item, bool (*callback)(Rcu_item *));
}
