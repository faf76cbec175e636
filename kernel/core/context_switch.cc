// The context switch: per-thread processor state, the stack swap, the address space.
#include "core/context.h"
#include "core/sched/ready_queue.h"
#include "core/tb_entry_csw.h"
#include "core/vcpu/vcpu_guest.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/fpu/fpu.h"
#include "platform/kassert.h"
#include "platform/proc.h"

extern "C" void context_swap(Mword *save_sp, Mword load_sp, Context *to, Context *from);

namespace {

// Lazy FPU: the unit traps for everybody but its owner.
inline void switch_fpu(Context *from, Context *to, unsigned cpu)
{
  Fpu &f = Fpu::of_inline(cpu);
  if (f.owner() == from)
    f.disable();
  else if (f.owner() == to && !(to->state() & Thread_vcpu_fpu_disabled))
    f.enable();
}

// Out of line: a switch with the site off pays for the test only.
__attribute__((noinline)) void log_switch(Mword type, Context *from, Context *to, Mword caller)
{
  Tb_entry_csw::Values v{};
  v.src = reinterpret_cast<Mword>(from);
  v.dst = v.dst_orig = reinterpret_cast<Mword>(to);
  v.lock_cnt = to->lock_cnt();
  v.kernel_ip = caller;
  v.user_pc = from->entry_frame()->pc;
  v.space = from->space_word() & ~Mword(3);
  if (Sched_context *sc = Sched_context::rq.current().current())
    {
      v.sched_owner = reinterpret_cast<Mword>(sc->owner());
      v.prio = sc->prio();
    }
  Tb_entry_csw::log(type, v);
}

} // namespace


Context::Switch_result Context::switch_to_context(Context *t, Switch_mode mode)
{
  kassert(t);
  kassert(Proc::irqs_disabled());
  kassert(current() != t);
  kassert(current() == this);

  if (t->lock_cnt() > 0 || t->_running_under_lock)
    {
      Mword expected = 0;
      if (t->_running_under_lock
          || !__atomic_compare_exchange_n(&t->_running_under_lock, &expected, 2, false,
                                          __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
        {
          // In use by a switch on another CPU: it runs here later.
          Sched_context::rq.current().enqueue(t->sched(), true);
          return Switch_failed;
        }
      if (t->lock_cnt() <= 0)
        t->_running_under_lock = 0;
    }
  if (Mword type = TELV_LOG_SITE_TYPE(csw_log_event))
    log_switch(type, this, t, reinterpret_cast<Mword>(__builtin_return_address(0)));
  return switch_cpu_state(t, mode);
}

Context::Switch_result Context::switch_to_lock_owner(Context *owner, Mword const volatile *lock,
                                                     Mword expected)
{
  kassert(Proc::irqs_disabled());
  kassert(current() == this);
  Mword zero = 0;
  if (owner->_running_under_lock
      || !__atomic_compare_exchange_n(&owner->_running_under_lock, &zero, 1, false,
                                      __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
    return Switch_failed;
  if (owner->lock_cnt() > 0 && *lock == expected)
    {
      owner->_running_under_lock = 2;
      if (Mword type = TELV_LOG_SITE_TYPE(csw_log_event))
        log_switch(type, this, owner, reinterpret_cast<Mword>(__builtin_return_address(0)));
      return switch_cpu_state(owner, Helping);
    }
  owner->_running_under_lock = 0;
  return Switch_failed;
}

Context::Switch_result Context::switch_cpu_state(Context *t, Switch_mode mode)
{
  if (!(t->state() & Thread_ready_mask))
    {
      kassert(state(false) & Thread_ready_mask);
      return Switch_failed;
    }
  kassert(t->_kernel_sp);

  Cpu_number cpu = current_cpu();
  // A preempted context with time left keeps its place at the head of its list.
  if (home_cpu() == cpu && (state() & Thread_ready_mask) && _sched->left() != 0
      && !_sched->queued())
    Sched_context::rq.current().enqueue(_sched, true);

  if (mode == Helping)
    t->_donor = this;
  else if (mode == Not_helping)
    t->_donor = t;
  t->_cpu = cpu.value();

  switch_fpu(this, t, cpu.value());

  // User code can write only TPIDRURW; the kernel's copies of HCR and TPIDRURO are
  // always current (whoever changes them writes the register of a running
  // context too). Ordinary threads all run with the same HCR and no guest
  // registers, so their switch keys are equal.
  _tpidrurw = Cpu_regs::tpidrurw();
  if (t->_switch_key != _switch_key)
    switch_hyp_state(t);
  Cpu_regs::set_tpidrurw(t->_tpidrurw);
  Cpu_regs::set_tpidruro(t->_tpidruro);

  context_swap(&_kernel_sp, t->_kernel_sp, t, this);

  // Switched back in.
  if (home_cpu() != get_cpu())
    return Switch_done;
  return handle_drq() ? Switch_resched : Switch_done;
}

void Context::switch_hyp_state(Context *t)
{
  if (Vcpu_guest::runs_guest(this))
    Vcpu_guest::save(this);
  if (t->_hcr_lo != _hcr_lo)
    {
      Cpu_regs::set_hcr(t->_hcr_lo);
      Proc::isb();
    }
  if (Vcpu_guest::runs_guest(t))
    Vcpu_guest::load(t);
}

void Context::switchin_context(Context *from)
{
  if (from->_running_under_lock == 2)
    from->_running_under_lock = 0;
  if (space_word() != from->space_word() && switch_address_space)
    switch_address_space(this, get_cpu());
}

void Context::switch_fpu_fast(Context *t, unsigned cpu) { switch_fpu(this, t, cpu); }

extern "C" void context_switchin(Context *to, Context *from) { to->switchin_context(from); }

void (*Context::forget_address_space)(Cpu_number cpu) = nullptr;
