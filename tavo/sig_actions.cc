#include "sig_actions.h"

namespace Tavo {

int Sig_actions::set(unsigned sig, const Sig_action &action, Sig_action *old) {
  if (sig < 1 || sig > Count || sig == 9 || sig == 19)
    return -22;
  // The previous action goes back as it is, its flags whole: a caller that saves and
  // restores an action keeps every flag.
  if (old)
    *old = _a[sig - 1];
  if (action.flags == 0xffffffffu)
    return 0;
  if (action.flags & ~Sa_allowed)
    return -22;
  _a[sig - 1] = action;
  return 0;
}

int Alt_stack::set(uint32_t new_sp, uint32_t new_flags, uint32_t new_size) {
  if (new_flags == 0xffffffffu)
    return 0;
  if (new_flags & ~uint32_t(Disabled))
    return -22;
  if (new_flags == Disabled) {
    flags = Disabled;
    return 0;
  }
  if (new_size < Min_size)
    return -22;
  // An end past the address space would put frames at a wrapped address.
  if (new_sp + new_size < new_sp)
    return -22;
  sp = new_sp;
  size = new_size;
  flags = Enabled;
  return 0;
}

int change_mask(Sig_set *mask, int how, Sig_set set) {
  switch (how) {
  case -1:
    return 0;
  case 0:
    *mask |= set & ~Unblockable;
    return 0;
  case 1:
    *mask &= ~set;
    return 0;
  case 2:
    *mask = set & ~Unblockable;
    return 0;
  default:
    return -22;
  }
}

}  // namespace Tavo
