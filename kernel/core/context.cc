#include "core/context.h"
#include "core/sched/ready_queue.h"
#include "platform/kassert.h"
#include "platform/proc.h"

void (*Context::switch_address_space)(Context *to) = nullptr;

Context *current()
{
  Address sp;
  asm volatile("mov %0, sp" : "=r"(sp));
  return reinterpret_cast<Context *>(sp & ~(Context::Block_size - 1));
}

Context::Context()
: _state(0), _rcu_item(), _pending_lock(0), _pending_add(0), _pending_del(0),
  _home_cpu(Cpu_number::nil().value()), _kernel_sp(0), _utcb_handler(nullptr), _utcb_user(0),
  _utcb_kernel(0), _space(0), _vcpu_user_space(0), _donor(this), _lock_cnt(0), _own_sched(),
  _sched(&_own_sched), _fpu_state(nullptr), _consumed_time(0), _exc_ip(~Mword(0)), _exc_psr(0),
  _migration(nullptr), _timeout(nullptr), _running_under_lock(0), _tpidrurw(0), _tpidruro(0),
  _vgic_notify_irq(nullptr), _hcr_lo(0x0e78103f), _hcr_hi(0), _cntkctl(3), _ref_cnt(0)
{
  // The kernel stack starts right below the entry frame's r0 word.
  _kernel_sp = reinterpret_cast<Mword>(&regs()->r[0]);
}

Context::~Context() = default;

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

bool Context::handle_drq()
{
  // Deferred requests arrive with the cross-CPU request code; until then none are
  // ever queued.
  state_del(Thread_drq_ready);
  return false;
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
