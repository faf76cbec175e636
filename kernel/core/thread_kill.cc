// Killing a thread: the killer only marks it and redirects its next return to user
// mode into self_kill_entry; the thread then takes itself apart on its home CPU
// and asks the CPU's kernel thread to drop its last reference, so that its block
// is never freed under its own feet.
#include "core/drq/drq_ops.h"
#include "core/drq/drq_env.h"
#include "core/sched/cpu_lock.h"
#include "core/sched/ready_queue.h"
#include "core/thread.h"
#include "core/thread_fpu.h"
#include "core/vcpu/vcpu_guest.h"
#include "platform/console/kout.h"
#include "platform/debugger_entry.h"
#include "platform/kassert.h"
#include "platform/proc.h"
#include "platform/rcu/rcu_item.h"
#include "core/timeout/timeout.h"

void (*Thread::irq_slots_free)(Thread *t) = nullptr;

namespace {

enum : Mword { Psr_hyp_irqs_off = 0xda };

using Drq_ops_k = Drq_ops<Context, Drq_env>;

Ready_queue &rq() { return Sched_context::rq.current(); }

bool rcu_wakeup(Rcu_item *item);

} // namespace

extern "C" [[noreturn]] void thread_self_kill_entry();

// The thread's next return to user mode runs self_kill_entry in hyp mode instead.
void Thread::redirect_to(void (*entry)())
{
  Trap_state *f = regs();
  if (!exc_cont_parked())
    set_exc_cont(f->pc, f->psr);
  f->pc = reinterpret_cast<Mword>(entry);
  f->psr = (exc_psr() & ~Mword(0x3f)) | Psr_hyp_irqs_off;
}

bool Thread::mark_killed()
{
  if (state() & (Thread_dead | Thread_suspended))
    return false;
  inc_ref();
  state_add(Thread_suspended | Thread_cancel | Thread_ready);
  redirect_to(reinterpret_cast<void (*)()>(thread_self_kill_entry));
  return true;
}

bool Thread::kill()
{
  Proc::Status s = Proc::cli_save();
  if (!home_cpu().is_nil() && home_cpu() != current_cpu())
    {
      // Its state is changed only on its home CPU: the marking runs there.
      send_drq([](Context *t, void *) { static_cast<Thread *>(t)->mark_killed(); return false; }, nullptr);
      Proc::sti_restore(s);
      return true;
    }
  mark_killed();
  if (state() & Thread_ready)
    rq().enqueue(sched(), false);
  Proc::sti_restore(s);
  return true;
}

extern "C" void thread_self_kill_entry()
{
  Thread *t = Thread::current_thread();
  Proc::cli();
  t->die();
  kprintf("dead thread scheduled: %lx\n", Mword(t));
  Entry::enter_debugger("DEAD SCHED");
  for (;;)
    ;
}

namespace {

bool rcu_wakeup(Rcu_item *item)
{
  Context *t = reinterpret_cast<Context *>(reinterpret_cast<Address>(item) & ~Mword(Context::Block_size - 1));
  t->state_change(Thread_lock_wait, Thread_ready);
  return rq().wake(t->sched(), current()->sched());
}

Mword delete_drq(Drq *, Context *, void *arg)
{
  Thread *t = static_cast<Thread *>(arg);
  kassert(!t->in_ready_list());
  if (t->dec_ref())
    t->delete_self();
  // A request of the CPU's own kernel thread: nobody to answer (the thread is gone).
  return Drq::Need_resched | Drq::No_answer;
}

} // namespace

void Thread::drain_sender_list()
{
  while (Sender *s = Sender::first_in(&_sender_list))
    {
      s->sender_dequeue(&_sender_list);
      if (_partner == s)
        _sender_queued = false;
      s->receiver_aborted();
      // A preemption point between senders.
      Proc::sti();
      Proc::cli();
    }
}

void Thread::die()
{
  assert_cpu_locked();
  if (Timeout *t = timeout())
    {
      t->reset();
      set_timeout(nullptr);
    }
  if (sched() != own_sched())
    set_sched(own_sched());
  if (!rq().current() || rq().current() == sched())
    rq().switch_sched(current()->sched());

  while (state() & Thread_transfer_in_progress)
    {
      state_del(Thread_ready);
      schedule();
    }
  drain_sender_list();
  kassert(!in_sender_list());

  if (qb_utcb_t *u = utcb())
    u->thread[0] = 0;
  Thread_fpu::release(this);
  kassert(current() == this);
  Vcpu_guest::leave_ext_vcpu(this, space_ref);
  release_task();

  state_change(Thread_suspended, Thread_dead);
  rq().dequeue(sched());
  if (irq_slots_free)
    irq_slots_free(this);

  // Nothing another CPU may still read is freed before a grace period.
  state_change(Thread_ready, Thread_lock_wait);
  Rcu::call(rcu_item(), rcu_wakeup);
  while (state() & Thread_lock_wait)
    {
      state_del(Thread_ready);
      schedule();
    }

  state_del(Thread_ready_mask);
  rq().dequeue(sched());
  handle_drq();
  Drq_ops_k::kernel_context_drq(delete_drq, this);
  Entry::enter_debugger("Im dead");
}
