#include "core/thread.h"
#include "core/thread_fpu.h"
#include "platform/fpu/fpu.h"
#include "platform/fpu/fpu_regs.h"
#include "platform/fpu/fpu_state.h"
#include "platform/kassert.h"
#include "platform/kmem/memory_quota.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/proc.h"
#include "platform/slab/slab_cache.h"

namespace {

Fpu &this_fpu() { return Fpu::of(current_cpu().value()); }

void free_state(Fpu_state *s)
{
  Memory_quota *q = s->quota;
  Fpu::state_cache()->free(s);
  if (q)
    q->free(Fpu_state::Size);
}

// A new record charged to the thread's quota, or null.
Fpu_state *new_state(Thread *t)
{
  Memory_quota *q = t->quota();
  if (q && !q->alloc(Fpu_state::Size))
    return nullptr;
  auto *s = static_cast<Fpu_state *>(Fpu::state_cache() ? Fpu::state_cache()->alloc() : nullptr);
  if (!s)
    {
      if (q)
        q->free(Fpu_state::Size);
      return nullptr;
    }
  s->init(q);
  return s;
}

} // namespace

namespace {

// The thread becomes the unit's owner (its state record made on first use).
bool take_unit(Thread *t)
{
  if (t->state() & Thread_vcpu_fpu_disabled)
    return false;
  Fpu &f = this_fpu();
  kassert(f.owner() != t);
  if (!t->fpu_state())
    {
      Fpu_state *s = new_state(t);
      if (!s)
        return false;
      t->set_fpu_state(s);
    }
  Context *prev = f.owner();
  Fpu_state *prev_state = nullptr;
  if (prev)
    {
      kassert(prev->state() & Thread_fpu_owner);
      prev_state = prev->fpu_state();
      prev->state_del(Thread_fpu_owner);
    }
  f.switch_owner(t, prev_state, t->fpu_state());
  t->state_add(Thread_fpu_owner);
  return true;
}

enum : Mword
{
  Vmrs_mask = 0x0ff00f90, Vmrs_bits = 0x0ef00a10,
  Reg_fpsid = 0, Reg_mvfr1 = 6, Reg_mvfr0 = 7,
  Fpu_access_syndrome = 0x07u << 26, Cond_valid = 1u << 24,
};

// A read of FPSID, MVFR0 or MVFR1 into a core register: emulated, since user
// mode cannot read them. False for any other instruction.
bool emulate_vmrs(Mword insn, Trap_state *ts)
{
  if ((insn & Vmrs_mask) != Vmrs_bits)
    return false;
  Mword reg = (insn >> 16) & 0xf;
  Mword v;
  Fpu &f = this_fpu();
  if (reg == Reg_fpsid)
    v = f.fpsid();
  else if ((reg == Reg_mvfr0 || reg == Reg_mvfr1) && (f.fpsid() & Fpu::Fpsid_has_mvfr))
    v = reg == Reg_mvfr0 ? Fpu_regs::mvfr0() : Fpu_regs::mvfr1();
  else
    return false;
  Mword rt = (insn >> 12) & 0xf;
  if (rt < 13)
    ts->r[rt] = v;
  else if (rt == 13)
    ts->usp = v;
  else if (rt == 14)
    ts->ulr = v;
  else
    return false;
  ts->pc += 4;
  return true;
}

// The exception the thread's handler sees instead: an FPU access with the
// instruction's condition.
void fpu_access_syndrome(Trap_state *ts, Mword insn)
{
  ts->error = (ts->error & ~Mword(0xfdf0000f)) | Fpu_access_syndrome | Cond_valid
              | (((insn >> 28) & 0xf) << 20) | 10;
}

} // namespace

bool Thread_fpu::handle_undef(Thread *t, Mword insn, bool thumb, Trap_state *ts)
{
  Mword cond = insn >> 28;
  if (!thumb && cond != 0xf && !Fpu::condition_passes(cond, ts->psr))
    {
      ts->pc += 4;
      return true;
    }
  if (this_fpu().owner() == t)
    {
      if (emulate_vmrs(insn, ts))
        return true;
      ts->error &= ~Mword(0xfc000000);
      return false;
    }
  if (!take_unit(t))
    {
      fpu_access_syndrome(ts, insn);
      return false;
    }
  emulate_vmrs(insn, ts);
  return true;
}

bool Thread_fpu::switch_on_trap(Thread *t, Trap_state *ts)
{
  switch (Fpu::on_access_trap(ts->error, ts->psr))
    {
    case Fpu::Trap_action::Not_fpu:
      return false;
    case Fpu::Trap_action::Skip_instruction:
      ts->pc += 4;
      return true;
    case Fpu::Trap_action::Take_fpu:
      break;
    }
  return take_unit(t);
}

void Thread_fpu::transfer(Thread *sender, Thread *receiver)
{
  if (Fpu_state *old = receiver->fpu_state())
    {
      receiver->set_fpu_state(nullptr);
      free_state(old);
    }
  receiver->set_fpu_state(sender->fpu_state());
  sender->set_fpu_state(nullptr);

  Fpu &f = this_fpu();
  if (f.owner() == receiver)
    {
      // The live registers are stale now; the moved record loads on the next use.
      f.disable();
      f.set_owner(nullptr);
      receiver->state_del(Thread_fpu_owner);
    }
  else if (f.owner() == sender)
    {
      // The live registers move with the ownership.
      sender->state_del(Thread_fpu_owner);
      receiver->state_add(Thread_fpu_owner);
      f.set_owner(receiver);
      if (receiver == current())
        f.enable();
      else
        f.disable();
    }
}

void Thread_fpu::exception_state(Thread *t, Mword *words)
{
  Fpu &f = this_fpu();
  Mword fpexc = 0, fpinst = 0, fpinst2 = 0;
  if (f.owner() == t)
    {
      f.enable();
      fpexc = Fpu_regs::fpexc();
      fpinst = Fpu_regs::fpinst();
      fpinst2 = Fpu_regs::fpinst2();
    }
  else if (Fpu_state const *s = t->fpu_state())
    {
      fpexc = s->fpexc;
      fpinst = s->fpinst;
      fpinst2 = s->fpinst2;
    }
  words[0] = fpexc;
  if (fpexc & Fpu::Fpexc_ex)
    {
      words[1] = fpinst;
      if (fpexc & Fpu::Fpexc_fp2v)
        words[2] = fpinst2;
    }
}

void Thread_fpu::save_and_release_unit(Thread *t)
{
  Fpu &f = this_fpu();
  if (f.owner() != t)
    return;
  kassert(t->state() & Thread_fpu_owner);
  f.enable();
  Fpu::save_state(t->fpu_state());
  f.disable();
  f.set_owner(nullptr);
  t->state_del(Thread_fpu_owner);
}

void Thread_fpu::release(Thread *t)
{
  Fpu &f = this_fpu();
  if (f.owner() == t)
    {
      f.disable();
      f.set_owner(nullptr);
      t->state_del(Thread_fpu_owner);
    }
  if (Fpu_state *s = t->fpu_state())
    {
      t->set_fpu_state(nullptr);
      free_state(s);
    }
}
