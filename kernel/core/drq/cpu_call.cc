#include "core/drq/cpu_call.h"
#include "platform/proc.h"

bool Cpu_call::post(Queue &q)
{
  __atomic_store_n(&pending, 1, __ATOMIC_RELAXED);
  Queue_guard g(q);
  bool was_empty = q.empty();
  q.enqueue(this);
  return was_empty;
}

void Cpu_call::wait() const
{
  while (!done())
    Proc::yield();
}

bool Cpu_call::handle_calls(Queue &q, Cpu_number cpu)
{
  bool resched = false;
  for (;;)
    {
      Cpu_call *c;
      {
        Queue_guard g(q);
        Queue_item *qi = q.first();
        if (!qi)
          break;
        q.dequeue(qi);
        c = static_cast<Cpu_call *>(qi);
      }
      // Once pending is 0 the issuer may reuse the item: read it first.
      bool (*fn)(void *, Cpu_number) = c->func;
      void *arg = c->arg;
      if (c->async)
        {
          __atomic_store_n(&c->pending, 0, __ATOMIC_RELEASE);
          resched |= fn(arg, cpu);
        }
      else
        {
          resched |= fn(arg, cpu);
          __atomic_store_n(&c->pending, 0, __ATOMIC_RELEASE);
        }
    }
  return resched;
}
