#include "signal_frame.h"

#include <cstring>

namespace Tavo {

namespace {

void put(unsigned char *at, size_t off, uint32_t v) { std::memcpy(at + off, &v, 4); }
uint32_t get(const unsigned char *at, size_t off) {
  uint32_t v;
  std::memcpy(&v, at + off, 4);
  return v;
}

}  // namespace

uint32_t Signal_frame::stack_for(uint32_t sp, const Sig_action &action, const Alt_stack &alt) {
  if ((action.flags & Sa_onstack) && alt.enabled() && !alt.contains(sp))
    return alt.top();
  return sp;
}

uint32_t Signal_frame::address_below(uint32_t sp) {
  if (sp < Size)
    return 0;
  uint32_t frame = (sp - Size) & ~7u;
  return frame;
}

void Signal_frame::write(unsigned char *at, const Exc_regs &regs, const Sig_entry &entry,
                         Sig_set blocked, const void *utcb) {
  put(at, 20, 0);
  put(at, 24, entry.error);
  put(at, 28, 0);
  for (unsigned i = 0; i < 13; ++i)
    put(at, Regs + 4 * i, regs.r[i]);
  put(at, Regs + 52, regs.sp);
  put(at, Regs + 56, regs.ulr);
  put(at, Pc, regs.ip);
  put(at, Cpsr, regs.cpsr);
  put(at, Fault, entry.fault_addr);
  put(at, Mask, uint32_t(blocked));
  put(at, Mask + 4, uint32_t(blocked >> 32));
  std::memcpy(at + Info, &entry.info, sizeof(entry.info));
  std::memcpy(at + Utcb, utcb, Utcb_size);
}

void Signal_frame::enter_handler(Exc_regs *regs, uint32_t addr, int libc_signo, uint32_t handler,
                                 uint32_t trampoline) {
  regs->sp = addr;
  regs->ip = trampoline;
  // The trampoline is ARM code: a thread interrupted in Thumb code (the C library is)
  // would run it as Thumb instructions, in the if-then block it was in. The frame
  // keeps the interrupted state for the return.
  regs->cpsr &= ~(Psr_thumb | Psr_it);
  regs->r[0] = uint32_t(libc_signo);
  regs->r[1] = addr + Info;
  regs->r[2] = addr;
  regs->r[12] = handler;
}

void Signal_frame::restore(const unsigned char *at, Exc_regs *regs, void *utcb, Sig_set *blocked) {
  std::memcpy(utcb, at + Utcb, Utcb_size);
  for (unsigned i = 0; i < 13; ++i)
    regs->r[i] = get(at, Regs + 4 * i);
  regs->sp = get(at, Regs + 52);
  regs->ulr = get(at, Regs + 56);
  regs->ip = get(at, Pc);
  regs->cpsr = get(at, Cpsr);
  *blocked = (Sig_set(get(at, Mask + 4)) << 32 | get(at, Mask)) & ~Unblockable;
}

void after_delivery(Sig_actions &actions, unsigned sig, Sig_set *blocked) {
  const Sig_action a = actions.get(sig);
  *blocked |= a.mask & ~Unblockable;
  if (a.flags & Sa_resethand)
    actions.reset(sig);
  else if (!(a.flags & Sa_nodefer))
    *blocked |= sig_bit(sig) & ~Unblockable;
}

}  // namespace Tavo
