#include "platform/gic/gic_h.h"
#include "platform/panic.h"
#include "platform/uart/register_block.h"

Gic_h *Gic_h::instance;

Mword Gic_h::rd(Mword r) const { return _regs.read32(r); }
void Gic_h::wr(Mword r, Mword v) { _regs.write32(r, v); }

void Gic_h::dsb()
{
#ifdef __arm__
  asm volatile("dsb" : : : "memory");
#endif
}

bool Gic_h::save_state(Vgic_state *s)
{
  if (!(rd(Gich::Hcr) & Gich::Hcr_en))
    return false;
  s->hcr = rd(Gich::Hcr);
  s->vmcr = rd(Gich::Vmcr);
  s->misr = rd(Gich::Misr);
  s->eisr = rd(Gich::Eisr0);
  s->elsr = rd(Gich::Elsr0) & Gich::Lrs_mask;
  Mword kmask = s->kernel_mask & Gich::Lrs_mask;
  if (kmask)
    {
      // The monitor sees only its own completed list registers.
      s->eisr &= ~kmask;
      if (!s->eisr)
        s->misr &= ~Mword(Gich::Misr_eoi);
    }
  for (unsigned n = 0; n < Vgic_state::Nr_lrs; ++n)
    s->lr[n] = rd(Gich::Lr0 + 4 * n);
  s->apr = rd(Gich::Apr);
  return true;
}

void Gic_h::disable()
{
  wr(Gich::Hcr, 0);
  wr(Gich::Vmcr, 0);
  wr(Gich::Apr, 0);
  dsb();
}

void Gic_h::load_state(Vgic_state const *s, bool to_user, bool saved)
{
  (void)saved;
  Mword hcr = Gich::sanitize_hcr(s->hcr);
  if (!to_user || !(hcr & Gich::Hcr_en))
    {
      disable();
      return;
    }
  wr(Gich::Vmcr, Gich::sanitize_vmcr(s->vmcr));
  wr(Gich::Apr, Gich::sanitize_apr(s->apr));
  for (unsigned n = 0; n < Vgic_state::Nr_lrs; ++n)
    wr(Gich::Lr0 + 4 * n, Gich::sanitize_lr(s->lr[n]));
  wr(Gich::Hcr, hcr);   // last: the interface comes on with everything in place
  dsb();
}

void Gic_h::save_and_disable(Vgic_state *s)
{
  if (rd(Gich::Hcr) & Gich::Hcr_en)
    save_state(s);
  disable();
}

unsigned Gic_h::inject(Vgic_state *s, Mword descriptor, bool direct)
{
  Mword free = (direct ? rd(Gich::Elsr0) : s->elsr) & Gich::Lrs_mask;
  if (!free)
    return 0;
  unsigned n = __builtin_ctz(free);
  Mword lr = Gich::lr_from_descriptor(descriptor);
  s->lr[n] = lr;
  if (direct)
    wr(Gich::Lr0 + 4 * n, lr);
  else
    s->elsr &= ~(Mword(1) << n);
  s->kernel_mask = (s->kernel_mask & Gich::Lrs_mask) | (Mword(1) << n);
  return n + 1;
}

bool Gic_h::clear(Vgic_state *s, unsigned n, bool direct, bool force)
{
  Mword bit = Mword(1) << n;
  // While the vCPU runs, the live register is the truth: the guest may have just
  // acknowledged the interrupt.
  Mword lr = direct ? rd(Gich::Lr0 + 4 * n) : s->lr[n];
  if (lr & Gich::Lr_active)
    {
      if (force)
        s->kernel_mask &= ~bit;
      return true;
    }
  s->lr[n] = 0;
  if (direct)
    wr(Gich::Lr0 + 4 * n, 0);
  s->kernel_mask &= ~bit;
  s->elsr |= bit;
  return false;
}

bool Gic_h::handle_eoi(Vgic_state *s, Mword *eoi_mask)
{
  Mword kmask = s->kernel_mask & Gich::Lrs_mask;
  if (!kmask)
    {
      *eoi_mask = 0;
      return false;
    }
  Mword eoi = rd(Gich::Eisr0) & kmask;
  *eoi_mask = eoi;
  s->kernel_mask = kmask & ~eoi;
  for (unsigned n = 0; n < Vgic_state::Nr_lrs; ++n)
    if (eoi & (Mword(1) << n))
      wr(Gich::Lr0 + 4 * n, 0);
  return rd(Gich::Misr) == 0;
}

void Gic_h::init_state(Vgic_state *s)
{
  s->hcr = 0;
  Mword vtr = rd(Gich::Vtr);
  Mword lrs = vtr & Gich::Vtr_list_regs;
  if (lrs <= 2)
    panic("GIC implements fewer virtual line registers than required.");
  if (lrs & ~Mword(3))
    vtr = (vtr & ~Mword(Gich::Vtr_list_regs)) | 3;
  s->vtr = vtr;
  s->vmcr = s->misr = s->eisr = 0;
  s->elsr = Gich::Lrs_mask;   // every list register empty, as in the cleared registers
  for (Mword &w : s->lr) w = 0;
  for (Mword &w : s->unused0) w = 0;
  s->apr = 0;
  for (Mword &w : s->unused1) w = 0;
  s->vtimer_config = 0;
  for (Mword &w : s->unused2) w = 0;
  s->kernel_mask = 0;
}
