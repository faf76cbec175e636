#pragma once
// What the virtual timer's interrupt means for the thread it interrupted. It can
// only be meant for an extended vCPU running its guest: for anybody else (a thread
// that got the timer armed somehow) it is a stray, which is silenced and never
// trusted to be a vCPU's.
#include "core/thread_state.h"
#include "core/vcpu/vcpu_state.h"

namespace Vtimer_rule {

enum class Action
{
  Silence,       // mask the timer (CNTV_CTL.IMASK) and the interrupt, nothing else
  Upcall,        // mask the timer and exit to the vCPU's monitor
  Inject,        // now pending: into the guest's virtual GIC
  Keep_pending,  // pending already, disabled or active: it waits
};

inline Action decide(Mword thread_state, Mword *vtimer_flags)
{
  using namespace Vcpu_state;
  Mword const guest = Thread_ext_vcpu_enabled | Thread_vcpu_user;
  if ((thread_state & guest) != guest)
    return Action::Silence;
  Mword &vt = *vtimer_flags;
  if (!(vt & Vt_via_vgic))
    return Action::Upcall;
  if (vt & Vt_pending)
    return Action::Keep_pending;
  vt |= Vt_pending;
  return (vt & Vt_enabled) && !(vt & Vt_active) ? Action::Inject : Action::Keep_pending;
}

} // namespace Vtimer_rule
