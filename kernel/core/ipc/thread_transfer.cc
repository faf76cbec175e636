// Copying a message from sender to receiver once the IPC operation has paired
// them: the untyped words, the typed items (through the mapping layer), the FPU
// state when asked, the tag and label, and the reply partner. The two special
// forms serve the exception IPC: its message is the faulting thread's trap state,
// and the reply writes the trap state back.
#include "core/thread_fpu.h"
#include "core/sched/cpu_lock.h"
#include "core/sched/ready_queue.h"
#include "core/thread.h"
#include "core/vcpu/vcpu_state.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/kassert.h"
#include "platform/proc.h"
#include "qb/exc_regs.h"
#include "qb/types.h"
#include "qb/ipc_error.h"

bool (*Thread::transfer_items)(qb_msg_tag_t tag, Thread *snd, Thread *rcv, Mword rights) = nullptr;

namespace {

enum : Mword
{
  Exc_words = 22,
  Fpu_access_class = 0x07,
};


// An ordinary thread runs in user mode; a guest only in the modes a guest may have.
Mword reply_psr(Thread const *t, Mword psr)
{
  return Vcpu_state::guest_psr(psr, !(t->hcr() & Thread::Hcr_tge));
}

} // namespace

void Thread::copy_words(qb_utcb_t *to, qb_utcb_t const *from, unsigned n)
{
  Mword *d = to->mr;
  Mword const *s = from->mr;
  unsigned i = 0;
  for (; i < (n & 3); ++i)
    d[i] = s[i];
  for (; i < n; i += 4)
    {
      d[i] = s[i];
      d[i + 1] = s[i + 1];
      d[i + 2] = s[i + 2];
      d[i + 3] = s[i + 3];
    }
}

// The tag and label into the receiver's registers, and the reply partner when the
// sender is making a call into an open wait.
void Thread::deliver(Thread *sender, qb_msg_tag_t tag, Thread *receiver, Mword rights, bool open)
{
  Syscall_frame *r = receiver->_rcv_regs;
  if (r)
    {
      r->tag = tag.raw & ~Mword(QB_MSG_TAG_ERROR);
      r->label = sender->_label_word;
    }
  if (open && sender->_partner == static_cast<Sender *>(receiver))
    receiver->_caller = reinterpret_cast<Mword>(sender) | (rights & 3);
}

static bool items_failed(Thread *receiver, Thread *sender, qb_msg_tag_t tag)
{
  if (Syscall_frame *r = receiver->rcv_regs())
    {
      r->tag = tag.raw | QB_MSG_TAG_ERROR;
      r->label = sender->label_word();
    }
  return false;
}

bool Thread::transfer_msg(Thread *sender, qb_msg_tag_t tag, Thread *receiver, Mword rights, bool open)
{
  // Two threads that handle each other's exceptions meet here when one's exception
  // comes while the other waits for the answer to its own: no message registers
  // stand on either side. User code can arrange that, so the IPC fails on both
  // sides as an undeliverable message.
  if (__builtin_expect(sender->utcb_handler() && receiver->utcb_handler(), 0))
    {
      sender->utcb()->error = QB_IPC_SEMSGOVERFLOW;
      receiver->utcb()->error = QB_IPC_REMSGOVERFLOW;
      return items_failed(receiver, sender, tag);
    }
  if (__builtin_expect(sender->utcb_handler() != nullptr, 0))
    return transfer_exception_msg(sender, tag, receiver, rights, open);
  if (__builtin_expect(receiver->utcb_handler() != nullptr, 0))
    return transfer_exception_reply(sender, tag, receiver, rights, open);

  assert_cpu_locked();
  copy_words(receiver->utcb(), sender->utcb(), qb_msg_tag_words(tag));
  if (__builtin_expect(qb_msg_tag_items(tag) != 0, 0))
    {
      if (!transfer_items || !transfer_items(tag, sender, receiver, rights))
        return items_failed(receiver, sender, tag);
    }
  if (__builtin_expect(tag.raw & QB_MSG_TAG_TRANSFER_FPU, 0)
      && (receiver->utcb()->buf_desc & QB_BDR_ACCEPT_FPU) && (rights & QB_CAP_RIGHT_S))
    Thread_fpu::transfer(sender, receiver);
  deliver(sender, tag, receiver, rights, open);
  return true;
}

bool Thread::transfer_exception_msg(Thread *sender, qb_msg_tag_t tag, Thread *receiver, Mword rights,
                                    bool open)
{
  Trap_state const *ts = sender->utcb_handler();
  Mword *m = receiver->utcb()->mr;
  Proc::Status s = Proc::cli_save();
  m[0] = ts->pfa;
  m[1] = ts->error;
  for (unsigned i = 0; i < 13; ++i)
    m[2 + i] = ts->r[i];
  m[15] = ts->usp;
  m[16] = ts->ulr;
  m[17] = 0;   // the kernel's own word of the frame stays in the kernel
  m[18] = sender->exc_cont_parked() ? sender->exc_ip() : ts->pc;
  m[19] = sender->exc_cont_parked() ? sender->exc_psr() : ts->psr;
  m[20] = sender == current() ? Cpu_regs::tpidruro() : sender->tpidruro();
  // Outside the FPU case word 21 carries the thread register the user side reads.
  m[21] = sender->tpidrurw();
  Proc::sti_restore(s);

  bool fpu_ok = (receiver->utcb()->buf_desc & QB_BDR_ACCEPT_FPU) && (rights & QB_CAP_RIGHT_S);
  if (fpu_ok)
    {
      if ((ts->error >> 26) == Fpu_access_class && (ts->error & 0xf) == 10)
        Thread_fpu::exception_state(sender, &m[21]);
      Thread_fpu::transfer(sender, receiver);
    }
  deliver(sender, tag, receiver, rights, open);
  return true;
}

bool Thread::transfer_exception_reply(Thread *sender, qb_msg_tag_t tag, Thread *receiver, Mword rights,
                                      bool open)
{
  Mword const *m = sender->utcb()->mr;
  if (qb_msg_tag_words(tag) >= Exc_words)
    {
      Trap_state *ts = receiver->utcb_handler();
      ts->pfa = m[0];
      ts->error = m[1];
      for (unsigned i = 0; i < 13; ++i)
        ts->r[i] = m[2 + i];
      ts->usp = m[15];
      ts->ulr = m[16];
      // Word 17 is the kernel's: never taken back from the handler.
      Mword psr = reply_psr(receiver, m[19]);
      if (receiver->exc_cont_parked())
        receiver->set_exc_cont(m[18], psr);
      else
        {
          ts->pc = m[18];
          ts->psr = psr;
        }
      if ((tag.raw & QB_MSG_TAG_TRANSFER_FPU) && (rights & QB_CAP_RIGHT_S))
        Thread_fpu::transfer(sender, receiver);
      if ((tag.raw & QB_MSG_TAG_ERROR) && (rights & QB_CAP_RIGHT_S))
        receiver->utcb()->thread[3] = m[25];
      receiver->set_tpidruro(m[20]);
      if (receiver == current())
        Cpu_regs::set_tpidruro(m[20]);
      if (qb_msg_tag_items(tag) && (!transfer_items || !transfer_items(tag, sender, receiver, rights)))
        return items_failed(receiver, sender, tag);
    }
  deliver(sender, tag, receiver, rights, open);
  return true;
}

// --- The thread as a waiting sender ------------------------------------------

// The new state of a sender (homed here) and the preemption rule.
void Thread::apply_sender_wakeup(Mword del, Mword add)
{
  if (home_cpu() != current_cpu() && !home_cpu().is_nil())
    {
      // Its state changes on its own CPU.
      post_state_change(add, del);
      return;
    }
  state_change(del, add);
  Ready_queue &rq = Sched_context::rq.current();
  Context *cur = current();
  if (rq.activate(sched(), cur->sched()))
    {
      if (cur->switch_to_context(this, Not_helping) == Switch_resched
          && !rq.schedule_in_progress())
        cur->schedule();
    }
}

void Thread::deliver_to(Thread *receiver, bool open)
{
  // A sender of another CPU brings saved FPU state only: the receiver's live
  // registers go into its own record first.
  if ((_snd_regs->tag & QB_MSG_TAG_TRANSFER_FPU) && home_cpu() != current_cpu() && !home_cpu().is_nil())
    Thread_fpu::save_and_release_unit(receiver);
  sender_dequeue(receiver->sender_list());
  set_wait_queue(nullptr);
  receiver->sync_vcpu_ipc_pending();
  if (receiver->_partner == static_cast<Sender *>(this))
    receiver->_sender_queued = false;

  qb_msg_tag_t tag = qb_msg_tag_from_raw(_snd_regs->tag);
  if (transfer_msg(this, tag, receiver, _send_rights, open))
    {
      _snd_regs->tag &= ~Mword(QB_MSG_TAG_ERROR);
      apply_sender_wakeup(Thread_send_wait | Thread_receive_wait | Thread_receive_in_progress
                              | Thread_transfer_in_progress,
                          Thread_ready | (_rcv_regs ? Mword(Thread_receive_wait) : Mword(0)));
    }
  else
    {
      _snd_regs->tag |= QB_MSG_TAG_ERROR;
      apply_sender_wakeup(Thread_transfer_in_progress, Thread_ready | Thread_transfer_failed);
    }
}

void Thread::receiver_aborted()
{
  assert_cpu_locked();
  leave_aborted_wait_queue();
  utcb()->error = Receiver_aborted_error;
  apply_sender_wakeup(0, Thread_ready | Thread_transfer_failed);
}

void Thread::modify_label(Mword const *records, int count)
{
  _label_word = apply_label_records(_label_word, records, count);
}
