#pragma once
// The guest half of an extended vCPU's processor state: while the vCPU runs its
// guest, the guest's PL1 registers, virtual timer and virtual GIC interface are in
// the hardware; otherwise the kernel's host settings are. The guest's system
// registers and virtual-GIC record live in the vCPU state area, its banked and
// timer registers in the context.
#include "core/context.h"

namespace Vcpu_guest {

inline bool runs_guest(Context const *c)
{
  Mword const guest = Thread_ext_vcpu_enabled | Thread_vcpu_user;
  return (c->state() & guest) == guest;
}

// c's guest registers into the hardware (c is about to run its guest here).
void load(Context *c);
// The hardware's guest registers into c's copies; the host settings back.
void save(Context *c);
// The physical virtual-timer interrupt masked exactly when c's guest cannot take
// another timer interrupt now.
void sync_vtimer_mask(Context *c);

// A dying thread stops being a vCPU: out of its guest (registers saved while the
// state area still exists), its user task let go, its kernel interrupts off
// their lists, the host settings back. space_ref drops a task reference.
void leave_ext_vcpu(Context *c, void (*space_ref)(void *space, int delta));

// The guest HCR: the kernel's forced bits, TGE clear.
enum : Mword { Guest_hcr = 0x0038103f };

}
