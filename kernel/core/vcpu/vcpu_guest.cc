#include "core/vcpu/vcpu_guest.h"
#include "core/vcpu/vcpu_irqs.h"
#include "core/vcpu/vcpu_state.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/gic/gic_h.h"
#include "platform/proc.h"
#include "platform/timer/timer_regs.h"

extern "C" void guest_banked_save(Mword *regs);
extern "C" void guest_banked_load(Mword const *regs);
extern "C" void guest_el1_save(Address el1_block);
extern "C" void guest_el1_load(Address el1_block, Mword sctlr);

namespace {

enum : Mword
{
  Hcr_dc = 0x1000, Hcr_tge_bit = 0x8000000,
  Sctlr_m = 0x1, Sctlr_c = 0x4, Sctlr_i = 0x1000,
  Host_hstr = 0x39f6f, Host_cpacr = 0xf00000, Host_cntkctl = 3,
};

#ifdef __arm__
inline Unsigned64 cntv_cval()
{
  Mword lo, hi;
  asm volatile("mrrc p15, 3, %0, %1, c14" : "=r"(lo), "=r"(hi));
  return (Unsigned64(hi) << 32) | lo;
}
inline void set_cntv_cval(Unsigned64 v)
{ asm volatile("mcrr p15, 3, %0, %1, c14" : : "r"(Mword(v)), "r"(Mword(v >> 32)) : "memory"); }
inline Mword cntkctl() { Mword v; asm volatile("mrc p15, 0, %0, c14, c1, 0" : "=r"(v)); return v; }
inline Mword tpidrprw() { Mword v; asm volatile("mrc p15, 0, %0, c13, c0, 4" : "=r"(v)); return v; }
inline void set_tpidrprw(Mword v) { asm volatile("mcr p15, 0, %0, c13, c0, 4" : : "r"(v)); }
inline Mword contextidr() { Mword v; asm volatile("mrc p15, 0, %0, c13, c0, 1" : "=r"(v)); return v; }
inline void set_contextidr(Mword v) { asm volatile("mcr p15, 0, %0, c13, c0, 1" : : "r"(v)); }
inline Mword par() { Mword v; asm volatile("mrc p15, 0, %0, c7, c4, 0" : "=r"(v)); return v; }
inline void set_par(Mword v) { asm volatile("mcr p15, 0, %0, c7, c4, 0" : : "r"(v)); }
inline void set_vmpidr(Mword v) { asm volatile("mcr p15, 4, %0, c0, c0, 5" : : "r"(v)); }
inline void set_vpidr(Mword v) { asm volatile("mcr p15, 4, %0, c0, c0, 0" : : "r"(v)); }
inline void set_fcseidr(Mword v) { asm volatile("mcr p15, 0, %0, c13, c0, 0" : : "r"(v)); }
#endif

// The host's HSTR, SCTLR and CPACR as they were when a guest came in: the kernel's
// own values, or what a boot-time set-up (a test kernel's) made of them.
struct Host_regs { Mword hstr, sctlr, cpacr; bool saved; };
Host_regs host_regs[16];

Mword hstr()
{
  Mword v;
  asm volatile("mrc p15, 4, %0, c1, c1, 3" : "=r"(v));
  return v;
}

Vgic_state *vgic_of(Context *c)
{
  return reinterpret_cast<Vgic_state *>(c->vcpu_state() + Vcpu_state::Vgic);
}

} // namespace

void Vcpu_guest::load(Context *c)
{
  using namespace Vcpu_state;
  Context::Guest_regs &g = c->guest_regs();
  Host_regs &h = host_regs[current_cpu().value()];
  if (!h.saved)
    h = Host_regs{ hstr(), Cpu_regs::sctlr(), Cpu_regs::cpacr(), true };
  Cpu_regs::set_hstr(0);
  guest_banked_load(g.banked);
  Timer_regs::set_cntvoff(g.cntvoff);
  Timer_regs::set_cntkctl(g.cntkctl);
  set_cntv_cval(g.cntv_cval);
  Timer_regs::set_cntv_ctl(g.cntv_ctl);
  set_tpidrprw(g.tpidrprw);
  set_contextidr(g.contextidr);
  set_par(g.par);
  Mword sctlr = c->vcpu_word<Mword>(El1_regs + 4);
  if (c->hcr() & (Hcr_dc | Hcr_tge_bit))
    sctlr &= ~Mword(Sctlr_m);
  guest_el1_load(c->vcpu_state() + El1_regs, sctlr);
  set_vmpidr(c->vcpu_word<Mword>(Vmpidr));
  set_vpidr(c->vcpu_word<Mword>(Vpidr));
  Gic_h::instance->load_state(vgic_of(c), true, true);
  sync_vtimer_mask(c);
}

void Vcpu_guest::save(Context *c)
{
  using namespace Vcpu_state;
  Context::Guest_regs &g = c->guest_regs();
  guest_banked_save(g.banked);
  g.cntv_cval = cntv_cval();
  g.cntv_ctl = Timer_regs::cntv_ctl();
  g.cntkctl = cntkctl();
  g.tpidrprw = tpidrprw();
  g.contextidr = contextidr();
  g.par = par();
  guest_el1_save(c->vcpu_state() + El1_regs);
  Gic_h::instance->save_and_disable(vgic_of(c));

  // The host's settings: ordinary threads trap the guest's system registers.
  Host_regs &h = host_regs[current_cpu().value()];
  Cpu_regs::set_hstr(h.saved ? h.hstr : Mword(Host_hstr));
  Cpu_regs::set_sctlr(h.saved ? h.sctlr : (Cpu::sctlr_template & ~Mword(Sctlr_m)) | Sctlr_c | Sctlr_i);
  Cpu_regs::set_cpacr(h.saved ? h.cpacr : Mword(Host_cpacr));
  set_fcseidr(0);
  Timer_regs::set_cntv_ctl(0);
  Timer_regs::set_cntvoff(0);
  Timer_regs::set_cntkctl(Host_cntkctl);
  Proc::isb();
}

void Vcpu_guest::sync_vtimer_mask(Context *c)
{
  Vcpu_irqs::set_vtimer_masked(Vcpu_state::vtimer_masked(c->vtimer_irq().flags));
}

void Vcpu_guest::leave_ext_vcpu(Context *c, void (*space_ref)(void *space, int delta))
{
  if (!(c->state() & Thread_vcpu_enabled))
    return;
  Proc::Status s = Proc::cli_save();
  if (runs_guest(c))
    save(c);
  c->state_del(Thread_vcpu_user | Thread_vcpu_fpu_disabled | Thread_ext_vcpu_enabled | Thread_vcpu_enabled);
  Mword user = c->vcpu_user_space();
  c->set_vcpu_user_space(0);
  if (user & 1 && Context::switch_address_space)
    Context::switch_address_space(c, current_cpu());
  if ((user & ~Mword(1)) && space_ref)
    space_ref(reinterpret_cast<void *>(user & ~Mword(1)), -1);
  c->vtimer_irq().unlink();
  c->vtimer_irq().lr = 0;
  c->vtimer_irq().queued = 0;
  c->regs()->psr = (c->regs()->psr & ~Mword(0x1f)) | 0x10;
  c->set_hcr(0x0e78103f);
  Cpu_regs::set_hcr(c->hcr());
  c->set_vcpu_state(0, 0);
  Proc::sti_restore(s);
}
