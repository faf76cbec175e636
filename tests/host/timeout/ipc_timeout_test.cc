// The IPC timeout against a stand-in context: when its expiry wakes the waiter,
// how it is queued, and how the waiter's timeout field is kept.
#include <cstdlib>
#include <new>
#include "../sched/sched_fakes.h"
#include "core/sched/ready_queue.h"
#include "core/thread_state.h"
#include "core/timeout/ipc_timeout.h"

namespace {

// What the timeout needs of a context: the state word, the home CPU, the scheduling
// context in use and the timeout slot. Lives at the bottom of a 4 KiB block.
struct Fake_ctx
{
  Mword st = 0;
  Cpu_number home = Cpu_number::boot_cpu();
  Sched_context own;
  Sched_context *sc = &own;
  Timeout *to = nullptr;

  Mword state() const { return st; }
  void state_add(Mword bits) { st |= bits; }
  Cpu_number home_cpu() const { return home; }
  Sched_context *sched() const { return sc; }
  void set_timeout(Timeout *t) { to = t; }
};

Fake_ctx *running;
bool home_ok = true;

struct Env
{
  static Fake_ctx *current() { return running; }
  static Ready_queue &ready_queue() { return Sched_context::rq.current(); }
  static bool on_home_cpu(Fake_ctx const *) { return home_ok; }
};

using Test_timeout = Ipc_timeout<Fake_ctx, Env>;

// A thread block with its context at the bottom and the timeout up in its stack.
struct Block
{
  void *mem = std::aligned_alloc(4096, 4096);
  Fake_ctx *ctx = new (mem) Fake_ctx();
  Test_timeout *to = new (static_cast<char *>(mem) + 2048) Test_timeout();

  Block() { ctx->to = to; }
  ~Block()
  {
    if (ctx->to)
      to->~Test_timeout();
    std::free(mem);
  }
};

class Ipc_timeout_test : public Sched_test
{
protected:
  Ready_queue &rq = Sched_context::rq.current();
  void SetUp() override
  {
    Sched_test::SetUp();
    running = nullptr;
    home_ok = true;
  }
};

struct Wake_case { char const *what; Mword state; bool wakes; };

Wake_case const wake_cases[] = {
  { "send wait", Thread_send_wait, true },
  { "receive wait", Thread_receive_wait, true },
  { "send and receive phases", Thread_send_wait | Thread_receive_wait, true },
  { "not waiting in IPC any more", Thread_ready, false },
  { "the partner started the transfer", Thread_receive_wait | Thread_receive_in_progress, false },
  { "receive in progress alone", Thread_receive_in_progress, false },
};

TEST_F(Ipc_timeout_test, WakesOnlyAWaiterWhoseIpcIsNotCompleting)
{
  for (Wake_case const &c : wake_cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      Block b;
      b.ctx->st = c.state;
      EXPECT_EQ(b.to->waiter(), b.ctx);
      b.to->set(1000, current_cpu());
      Timeout_queue::cpu(current_cpu()).do_timeouts(1000);
      EXPECT_TRUE(b.to->has_hit());
      if (c.wakes)
        {
          EXPECT_EQ(b.ctx->st, c.state | Thread_timeout | Thread_ready);
          EXPECT_TRUE(b.ctx->own.queued());
        }
      else
        {
          EXPECT_EQ(b.ctx->st, c.state);
          EXPECT_FALSE(b.ctx->own.queued());
        }
      rq.dequeue(&b.ctx->own);
    }
}

TEST_F(Ipc_timeout_test, WokenWaiterIsFirstAmongItsEqualsAndMayPreempt)
{
  Block waiter, other, run;
  waiter.ctx->st = Thread_receive_wait;
  other.ctx->own.set_prio(1);
  rq.enqueue(&other.ctx->own, false);

  running = run.ctx;                         // same priority as the waiter
  EXPECT_TRUE(waiter.to->expired());
  EXPECT_EQ(rq.next_to_run(), &waiter.ctx->own);

  // Below a higher-priority running context it only waits.
  rq.dequeue(&waiter.ctx->own);
  run.ctx->own.set_prio(9);
  waiter.ctx->st = Thread_send_wait;
  EXPECT_FALSE(waiter.to->expired());
  EXPECT_TRUE(waiter.ctx->own.queued());
  rq.dequeue(&waiter.ctx->own);
  rq.dequeue(&other.ctx->own);
}

TEST_F(Ipc_timeout_test, TheWaiterMustBeOnThisCpu)
{
  Block b;
  b.ctx->st = Thread_receive_wait;
  home_ok = false;
  try { b.to->expired(); ADD_FAILURE(); }
  catch (Fake::Kernel_stop const &e)
    { EXPECT_STREQ(e.what(), "Assertion failed: !check || check_for_current_cpu()"); }
  EXPECT_EQ(b.ctx->st, Mword(Thread_receive_wait));
}

TEST_F(Ipc_timeout_test, DestructionUnlinksAndClearsTheWaitersSlot)
{
  Block b;
  b.to->set(5000, current_cpu());
  b.to->~Test_timeout();
  EXPECT_EQ(b.ctx->to, nullptr);
  // Nothing of it is left in the wheel.
  EXPECT_EQ(Timeout_queue::cpu(current_cpu()).first(Timeout_queue::slot_of(5000)), nullptr);
}

} // namespace
