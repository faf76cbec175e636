#pragma once
// The timeout of a blocking IPC. The IPC path places it on the waiting thread's
// own kernel stack and points the thread's `_timeout` at it, so the thread is the
// context at the bottom of the timeout's 4 KiB block.
//
// Written against what it needs of the context (Ctx: state, state_add, home_cpu,
// sched, set_timeout) and of its surroundings (Env: current() context,
// ready_queue() of this CPU, on_home_cpu(ctx)); thread_ipc_timeout.h binds both to
// the kernel's.
#include "core/sched/ready_queue.h"
#include "core/thread_state.h"
#include "core/timeout/timeout.h"
#include "platform/panic.h"

template<typename Ctx, typename Env>
class Ipc_timeout : public Timeout
{
public:
  enum : Mword { Block_size = 4096 };

  Ipc_timeout() = default;
  ~Ipc_timeout() override
  {
    reset();
    waiter()->set_timeout(nullptr);
  }

  // Wakes the waiter with Thread_timeout set, which fails its IPC with the timeout
  // error, unless the IPC completes anyway: it is no longer waiting, or a partner
  // has started the receive transfer.
  bool expired() override
  {
    Ctx *t = waiter();
    Mword s = t->state();
    if (!(s & Thread_ipc_mask) || (s & Thread_receive_in_progress))
      return false;

    // Timeouts live in the queue of the waiter's home CPU.
    if (__builtin_expect(!Env::on_home_cpu(t), 0))
      assert_fail("!check || check_for_current_cpu()", __FILE__, __LINE__,
                  __builtin_return_address(0));

    t->state_add(Thread_timeout | Thread_ready);
    Ctx *running = Env::current();
    return Env::ready_queue().wake(t->sched(), running ? running->sched() : nullptr);
  }

  // The address is laundered: computed from this, the compiler would take a store
  // through it in the destructor for one into the dying timeout and drop it.
  Ctx *waiter() const
  {
    Address a = reinterpret_cast<Address>(this) & ~Mword(Block_size - 1);
    asm("" : "+r"(a));
    return reinterpret_cast<Ctx *>(a);
  }
};
