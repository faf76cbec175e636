#include "core/context.h"
#include "core/drq/drq_env.h"
#include "core/drq/drq_ops.h"
#include "core/sched/ready_queue.h"
#include "platform/kassert.h"
#include "platform/proc.h"

void (*Context::switch_address_space)(Context *to, Cpu_number cpu) = nullptr;


Context::Context()
: _state(0), _rcu_item(), _pending(),
  _home_cpu(Cpu_number::nil().value()), _kernel_sp(0), _utcb_handler(nullptr), _utcb_user(0),
  _utcb_kernel(0), _space(0), _vcpu_user_space(0), _donor(this), _lock_cnt(0), _own_sched(),
  _sched(&_own_sched), _fpu_state(nullptr), _consumed_time(0), _drq(), _drq_q(), _exc_ip(~Mword(0)),
  _exc_psr(0),
  _migration(nullptr), _timeout(nullptr), _running_under_lock(0), _pending_rq(), _tpidrurw(0),
  _tpidruro(0),
  _vgic_notify_irq(nullptr), _hcr_lo(Hcr_ordinary), _hcr_hi(0), _fast_word(), _cntkctl(3), _ref_cnt(0)
{
  // The kernel stack starts right below the entry frame's r0 word.
  _kernel_sp = reinterpret_cast<Mword>(&regs()->r[0]);
  _fast_word.home_cpu_changed(_home_cpu);
}

Context::~Context() = default;

void Context::lock_space()
{
  while (__atomic_fetch_or(&_space, Mword(2), __ATOMIC_ACQUIRE) & 2)
    Proc::wfe();
}

void Context::unlock_space()
{
  __atomic_fetch_and(&_space, ~Mword(2), __ATOMIC_RELEASE);
  Proc::sev();
}

void Context::init_kernel_stack(void (*entry)())
{
  _kernel_sp -= sizeof(Mword);
  *reinterpret_cast<Mword *>(_kernel_sp) = reinterpret_cast<Mword>(entry);
}

void Context::set_sched(Sched_context *sc)
{
  Sched_context::rq.current().replace(_sched, sc);
  _sched = sc;
}

namespace {
using Drq_ops_k = Drq_ops<Context, Drq_env>;
DEFINE_PER_CPU Per_cpu<Context *> kernel_contexts;
}

bool Context::handle_drq_slow() { return Drq_ops_k::handle_drq(this); }

bool Context::send_drq(Drq_fn fn, void *arg) { return Drq_ops_k::send_drq(this, fn, arg); }

void Context::post_state_change(Mword add, Mword del) { Drq_ops_k::post_state_change(this, add, del); }

Context *Context::kernel_context(Cpu_number cpu) { return kernel_contexts.cpu(cpu); }
void Context::set_kernel_context(Cpu_number cpu, Context *c) { kernel_contexts.cpu(cpu) = c; }

void Context::ready_enqueue_head() { Sched_context::rq.current().enqueue(_sched, true); }

bool Context::preempts_current() const
{
  Context *c = current();
  return _sched->deblock(Sched_context::rq.current(), c ? c->sched() : nullptr);
}

void Context::requeue_for_kernel_drq()
{
  if (home_cpu() == current_cpu() && (state() & Thread_ready_mask) && _sched->left() != 0)
    Sched_context::rq.current().enqueue(_sched, true);
}

bool Context::switch_to_kernel_context(Context *k)
{
  Sched_context::rq.current().make_current(k->sched());
  return switch_to_context(k, Not_helping) != Switch_done;
}

void Context::activate()
{
  Proc::Status s = Proc::cli_save();
  // Another home CPU would get a pending state change; this board runs one CPU.
  kassert(home_cpu() == current_cpu());
  state_add(Thread_ready);
  Ready_queue &rq = Sched_context::rq.current();
  Context *c = current();
  if (rq.activate(_sched, c->sched()))
    {
      if (this == c)
        {
          if (home_cpu() == get_cpu() && handle_drq())
            schedule();
        }
      else if (c->switch_to_context(this, Not_helping) == Switch_resched)
        c->schedule();
    }
  Proc::sti_restore(s);
}

void Context::schedule()
{
  Proc::Status s = Proc::cli_save();
  kassert(!Sched_context::rq.current().schedule_in_progress());
  _donor = this;
  kassert(this == current());

  Ready_queue *rq = &Sched_context::rq.current();
  if ((state() & Thread_ready_mask) && _sched->left() != 0)
    rq->enqueue(_sched, true);

  for (;;)
    {
      Sched_context *next = rq->next_to_run();
      kassert(next);
      Context *t = next->owner();
      if (!(t->state() & Thread_ready_mask))
        {
          // A context that blocked since it was queued: drop it, let interrupts in.
          rq->dequeue(next);
          rq->set_schedule_in_progress(this);
          Proc::sti();
          Proc::cli();
          rq->set_schedule_in_progress(nullptr);
          continue;
        }
      rq->make_current(t->sched());
      if (t == this)
        {
          if (home_cpu() != get_cpu() || !handle_drq())
            break;
          continue;
        }
      Switch_result r = switch_to_context(t, Not_helping);
      if (r == Switch_done)
        break;
      if (r == Switch_failed)
        {
          rq->set_schedule_in_progress(this);
          Proc::sti();
          Proc::cli();
          rq->set_schedule_in_progress(nullptr);
        }
      rq = &Sched_context::rq.current();
    }
  Proc::sti_restore(s);
}
