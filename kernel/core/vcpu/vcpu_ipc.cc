// The receiving side of IPC for vCPU threads. A vCPU whose state has its interrupts
// enabled takes a message while in no IPC: the message lands in the state's IPC
// part (tag and label; the words in its UTCB) and the vCPU leaves what it was
// running for its monitor with the IPC reason. A message that has to wait is
// announced by the state's IPC-pending flag, which the monitor's next resume finds.
#include "core/thread.h"
#include "core/vcpu/vcpu_state.h"
#include "core/vcpu/vcpu_upcall.h"

namespace {
bool is_vcpu(Context const *c) { return (c->state() & Thread_vcpu_enabled) && c->vcpu_state(); }
}

bool Thread::takes_vcpu_ipc_upcall(Sender const *sender) const
{
  using namespace Vcpu_state;
  // Not to itself: its own receive phase would lose its frame. Not while another
  // message or an interrupt's upcall is on its way (a redirected return), and not
  // to a dead thread, whose state area may be gone with its task.
  return is_vcpu(this) && sender != static_cast<Sender const *>(this)
         && !(state() & (Ipc_full_mask | Thread_dead)) && (vcpu_word<uint16_t>(State) & F_irqs)
         && !exc_cont_parked();
}

void Thread::open_for_vcpu_ipc_upcall(Sender *sender)
{
  _partner = sender;
  _rcv_regs = reinterpret_cast<Syscall_frame *>(vcpu_state() + Vcpu_state::Ipc_part);
  _sender_queued = false;
  state_add(Thread_receive_wait);
  Vcpu_upcall::redirect_for_ipc(this);
}

void Thread::sync_vcpu_ipc_pending()
{
  using namespace Vcpu_state;
  if (!is_vcpu(this))
    return;
  uint16_t volatile &sticky = vcpu_word<uint16_t>(Sticky);
  if (_sender_list.empty())
    sticky = sticky & ~uint16_t(Sticky_ipc_pending);
  else
    sticky = sticky | uint16_t(Sticky_ipc_pending);
}
