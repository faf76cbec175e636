#include <gtest/gtest.h>
#include <vector>
#include "core/drq/cpu_call.h"
#include "fakes/fakes.h"

namespace {

struct Log { std::vector<int> order; std::vector<int> pending_seen; Cpu_call *calls; };

bool note(void *arg, Cpu_number cpu)
{
  auto *p = static_cast<std::pair<Log *, int> *>(arg);
  p->first->order.push_back(p->second);
  p->first->pending_seen.push_back(p->first->calls[p->second].pending);
  return p->second == 1 && cpu == Cpu_number(3);
}

TEST(Cpu_call_test, runs_calls_in_order_and_clears_pending_around_the_call)
{
  Fake::reset();
  Queue q;
  Cpu_call calls[3];
  Log log{ {}, {}, calls };
  std::pair<Log *, int> args[3] = { { &log, 0 }, { &log, 1 }, { &log, 2 } };
  for (int i = 0; i < 3; ++i)
    {
      calls[i].func = note;
      calls[i].arg = &args[i];
      calls[i].async = i == 1;
      EXPECT_EQ(calls[i].post(q), i == 0);   // only the first needs the IPI
      EXPECT_FALSE(calls[i].done());
    }

  EXPECT_TRUE(Cpu_call::handle_calls(q, Cpu_number(3)));
  EXPECT_EQ(log.order, (std::vector<int>{ 0, 1, 2 }));
  // The issuer of an asynchronous call is let go before the call runs.
  EXPECT_EQ(log.pending_seen, (std::vector<int>{ 1, 0, 1 }));
  for (Cpu_call const &c : calls)
    {
      EXPECT_TRUE(c.done());
      EXPECT_FALSE(c.queued());
    }
  EXPECT_FALSE(Cpu_call::handle_calls(q, Cpu_number(3)));
}

} // namespace
