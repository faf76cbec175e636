#pragma once
// The argument checks of the thread protocol that come before any operation runs:
// the operation number, the word count, the rights of the capability and the
// ex_regs mode bits. 0 lets the operation run; otherwise the negated error number
// of the reply label. Operations that change the thread (everything but Switch
// and Consumed_time) need the S right.
#include "platform/types.h"
#include "qb/types.h"

namespace Thread_op {

enum Op : Mword
{
  Control = 0,
  Ex_regs = 1,
  Switch = 2,
  Consumed_time = 3,
  Vcpu_resume = 4,
  Register_del_irq = 5,
  Modify_senders = 6,
  Vcpu_control = 7,
  Register_virq_notify_irq = 8,
  Set_tpidruro = 16,
};

enum : Mword
{
  Exr_mode_shift = 24,
  Exr_mode_mask = 3,
  Exr_bad_bits = 0xfc000000,
};

// Whether an ex_regs flag word names a mode the kernel can set.
constexpr bool ex_regs_mode_ok(Mword flags)
{
  return !(flags & Exr_bad_bits) && ((flags >> Exr_mode_shift) & Exr_mode_mask) != 3;
}

constexpr int precheck(Mword word0, unsigned words, Mword rights)
{
  Mword op = word0 & 0xffff;
  bool s = rights & QB_CAP_RIGHT_S;
  switch (op)
    {
    case Control:
      return !s ? -1 : words < 6 ? -22 : 0;
    case Ex_regs:
      return !s ? -1 : words != 3 ? -22 : !ex_regs_mode_ok(word0 & ~Mword(0xffff)) ? -22 : 0;
    case Switch:
    case Consumed_time:
      return 0;
    case Register_del_irq:
    case Register_virq_notify_irq:
      return 0;   // the item decides (an IRQ capability with W)
    case Modify_senders:
      return !s ? -1 : 0;
    case Set_tpidruro:
      return !s ? -1 : words < 2 ? -22 : 0;
    case Vcpu_control:
      return !s ? -1 : words < 2 ? -22 : 0;
    case Vcpu_resume:
      return 0;     // the operation checks the caller
    default:
      return -38;
    }
}

}
