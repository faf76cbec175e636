#include "core/vcpu/vcpu_upcall.h"
#include "core/vcpu/vcpu_guest.h"
#include "core/vcpu/vcpu_state.h"
#include "core/vcpu/tb_entry_vcpu.h"
#include "platform/irq/tb_entry_irq.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/kassert.h"
#include "platform/proc.h"

extern "C" void vcpu_irq_upcall();
extern "C" void vcpu_ipc_upcall();

namespace {
enum : Mword
{
  Psr_hyp = 0x1a,
  Psr_hyp_masked = 0x1da,
};

// The short frame the interrupt entry (hyp_vectors.S) pushes for an interrupt
// from user or guest mode, at the top of the thread's block.
Mword interrupted_psr()
{
#ifdef __arm__
  Mword v;
  asm volatile("mrs %0, spsr" : "=r"(v));
  return v;
#else
  return Psr_hyp;
#endif
}

Mword pending_irq_upcall[16];   // per CPU: which interrupt the continuation reports

// The vCPU's kernel mode at its entry: r0 the state, r1-r3 and r12 cleared, the
// other registers as they were; the stack is the state's upcall stack.
void enter_entry(Context *c, Trap_state *ts)
{
  using namespace Vcpu_state;
  ts->pc = c->vcpu_word<Mword>(Entry_ip);
  ts->usp = c->vcpu_word<Mword>(Upcall_sp);
  ts->psr = upcall_psr(ts->psr, c->hcr() & Hcr_tge);
  kassert((ts->psr & Psr_mode) != Psr_hyp);
  ts->r[0] = c->vcpu_state_user();
  ts->r[1] = ts->r[2] = ts->r[3] = ts->r[12] = 0;
}

// The redirected return of an upcall: the user pc and psr come back from the
// exception continuation.
void take_parked_return(Context *c, Trap_state *ts)
{
  ts->pc = c->exc_ip();
  ts->psr = c->exc_psr();
  c->set_exc_cont(~Mword(0), 0);
}
}

void Vcpu_upcall::enter_kernel_mode(Context *c, Trap_state *ts, Mword err)
{
  using namespace Vcpu_state;
  Mword volatile *saved = &c->vcpu_word<Mword>(Saved_frame);
  Mword const *frame = reinterpret_cast<Mword const *>(ts);
  for (unsigned i = 0; i < Context::Frame_words; ++i)
    saved[i] = frame[i];
  // The kernel's own word of the frame never leaves the kernel.
  c->vcpu_word<Mword>(Saved_klr) = 0;
  c->vcpu_word<Mword>(Saved_err) = err;

  uint16_t volatile &st = c->vcpu_word<uint16_t>(State);
  uint16_t flags = st;
  c->vcpu_word<uint16_t>(Saved_state) = flags;
  st = flags & ~uint16_t(F_upcall_clear);
  c->vcpu_word<Mword>(Upcall_sp) = (flags & F_user_mode) ? c->vcpu_word<Mword>(Entry_sp) : ts->usp;

  if (Vcpu_guest::runs_guest(c))
    {
      Vcpu_guest::save(c);
      c->vcpu_word<Mword>(Vtimer_config) = c->vtimer_irq().flags;
      c->vcpu_word<Mword>(Guest_tpidruro) = c->tpidruro();
      c->set_tpidruro(c->vcpu_word<Mword>(Host_tpidruro));
      Cpu_regs::set_tpidruro(c->tpidruro());
      // Built by the kernel: only what a monitor may choose comes from the state.
      c->set_hcr(host_hcr(c->vcpu_word<Mword>(Host_hcr)));
      Cpu_regs::set_hcr(c->hcr());
      Proc::isb();
    }
  c->state_del(Thread_vcpu_user | Thread_vcpu_fpu_disabled);
  Mword us = c->vcpu_user_space();
  if (us & 1)
    {
      c->set_vcpu_user_space(us & ~Mword(1));
      if (Context::switch_address_space)
        Context::switch_address_space(c, current_cpu());
    }

  enter_entry(c, ts);
}

void Vcpu_upcall::enter_for_resume_ipc(Context *c, Trap_state *ts)
{
  using namespace Vcpu_state;
  uint16_t flags = c->vcpu_word<uint16_t>(Saved_state);
  c->vcpu_word<uint16_t>(State) = flags & ~uint16_t(F_upcall_clear);
  c->vcpu_word<Mword>(Saved_err) = Err_ipc | (c->vcpu_word<Mword>(Saved_err) & Err_keep);
  // As if resumed and left again at once: from the guest or from the entry, the
  // monitor's stack is the entry's.
  c->vcpu_word<Mword>(Upcall_sp) = c->vcpu_word<Mword>(Entry_sp);
  // r4-r11 as at every upcall, those of the state left: the one it was to resume
  // (the resume itself never returns to its caller).
  for (unsigned i = 4; i <= 11; ++i)
    ts->r[i] = c->vcpu_word<Mword>(Saved_r0 + 4 * i);
  enter_entry(c, ts);
}

void Vcpu_upcall::redirect_for_ipc(Context *c)
{
  Trap_state *f = c->regs();
  c->set_exc_cont(f->pc, f->psr);
  f->pc = reinterpret_cast<Mword>(&vcpu_ipc_upcall);
  f->psr = Psr_hyp_masked;
}

extern "C" void vcpu_ipc_upcall_c(Trap_state *ts)
{
  Context *c = current();
  // A sender of another CPU may still be copying into the state area.
  while (c->state() & Thread_transfer_in_progress)
    {
      c->state_del(Thread_ready);
      c->schedule();
    }
  take_parked_return(c, ts);
  using namespace Vcpu_state;
  Vcpu_upcall::enter_kernel_mode(c, ts, Err_ipc | (ts->error & Err_keep));
}

bool Vcpu_upcall::from_irq(Context *c, Mword irq)
{
  using namespace Vcpu_state;
  // Only for an interrupt of the guest itself: its entry frame is at the top.
  if ((interrupted_psr() & Vcpu_state::Psr_mode) == Psr_hyp || c->exc_cont_parked())
    return false;
  if (!(c->vcpu_word<uint16_t>(State) & F_exceptions))
    return false;
  Trap_state *f = c->regs();
  c->set_exc_cont(f->pc, f->psr);
  pending_irq_upcall[current_cpu().value()] = irq;
  f->pc = reinterpret_cast<Mword>(&vcpu_irq_upcall);
  f->psr = Psr_hyp_masked;
  return true;
}

extern "C" void vcpu_irq_upcall_c(Trap_state *ts)
{
  Context *c = current();
  take_parked_return(c, ts);
  Mword irq = Vcpu_upcall::pending_irq(current_cpu());
  Vcpu_upcall::enter_kernel_mode(c, ts, Vcpu_state::upcall_err(ts->error, irq));
}

Mword Vcpu_upcall::pending_irq(Cpu_number cpu) { return pending_irq_upcall[cpu.value()]; }

namespace {

// The user task the vCPU ran (all ones when it ran none).
Mword vcpu_task_id(Context *c)
{
  Mword space = c->vcpu_user_space() & ~Mword(1);
  Mword id;
  if (space && Tb_entry_irq::debug_id_of && Tb_entry_irq::debug_id_of(reinterpret_cast<void const *>(space), &id))
    return id;
  return ~Mword(0);
}

[[gnu::noinline]] void log_trap(Mword type, Context *c, Trap_state *ts, bool page_fault, uint16_t flags)
{
  Tb_entry_vcpu::log(type, { page_fault ? Tb_entry_vcpu::Page_fault : Tb_entry_vcpu::Exception, flags,
                             ts->pc, page_fault ? ts->pfa : ts->usp, vcpu_task_id(c), ts->error });
}

} // namespace

bool Vcpu_upcall::from_trap(Context *c, Trap_state *ts, bool page_fault, Mword pfa)
{
  using namespace Vcpu_state;
  if (!(c->state() & Thread_vcpu_enabled) || !c->vcpu_state())
    return false;
  uint16_t flags = c->vcpu_word<uint16_t>(State);
  if (!(flags & (page_fault ? F_page_faults : F_exceptions)))
    return false;
  Proc::Status s = Proc::cli_save();
  ts->pfa = page_fault ? pfa : ts->pfa;
  if (Mword type = TELV_LOG_SITE_TYPE(vcpu_log_event))
    log_trap(type, c, ts, page_fault, flags);
  enter_kernel_mode(c, ts, ts->error);
  Proc::sti_restore(s);
  return true;
}
