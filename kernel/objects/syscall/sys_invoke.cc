// The capability invocation: system call 0. It decodes the selector, finds the
// object in the caller's capability table and hands the call to its invoke.
#include "core/ipc/thread_ipc_fast.h"
#include "core/thread.h"
#include "core/entry/syscall.h"
#include "objects/base/kobject_iface.h"
#include "objects/syscall/sys_invoke.h"
#include "objects/mem/space.h"
#include "objects/ipc/ipc_gate.h"
#include "objects/ipc/thread_object.h"
#include "platform/init_calls.h"
#include "platform/kassert.h"
#include "qb/abi.h"

namespace {

// Fails the call: "not existent" in the UTCB error word, the error flag alone in r0.
void fail_invalid_cap(Syscall_frame *f, qb_utcb_t *utcb)
{
  utcb->error = QB_IPC_ENOT_EXISTENT;
  f->tag = QB_MSG_TAG_ERROR;
}

} // namespace

Kobject_iface *(*Sys_invoke_hooks::own_thread)(Context *self) = nullptr;

void sys_invoke_object(Syscall_frame *f)
{
  Context *self = current();
  kassert(!(self->state() & Thread_drq_ready));
  auto *utcb = reinterpret_cast<qb_utcb_t *>(self->utcb_kernel());
  Mword sel = f->obj_ref;

  Kobject_iface *obj = nullptr;
  Mword rights = 0;
  Thread *me = static_cast<Thread *>(self);
  qb_msg_tag_t tag = qb_msg_tag_from_raw(f->tag);
  if (sel & QB_OP_REPLY)
    {
      // The reply capability is used once.
      if (Thread *partner = me->take_caller(&rights))
        {
          // Reply-and-wait, the server's common case, straight to the IPC path.
          if ((sel & 0xf) == QB_OP_REPLY_AND_WAIT
              && me->fast_ipc(tag, f->label, partner, nullptr, f->timeout, f, rights))
            return;
          obj = partner->kobject_iface();
        }
    }
  else
    {
      Sys_invoke_target t = sys_invoke_find(self, sel);
      obj = t.obj;
      rights = t.rights;
      // A call to a thread, the client's common case, straight to the IPC path
      // (label -12 is the thread protocol, not IPC).
      if (obj && (sel & 0xf) == QB_OP_CALL && qb_msg_tag_label(tag) != QB_PROTO_THREAD)
        {
          Kobject_dyn_type d = obj->dyn_type();
          if (d.type == &Thread_object::type_info)
            {
              auto *t = static_cast<Thread_object *>(const_cast<void *>(d.start));
              if (me->fast_ipc(tag, f->label, t, static_cast<Sender *>(t), f->timeout, f, rights))
                return;
            }
        }
    }

  if (!obj)
    {
      fail_invalid_cap(f, utcb);
      return;
    }
  obj->invoke(sel, rights, f, utcb);
}

// The common cases, a call to a thread or through a bound gate and a reply-and-wait,
// are offered to the thread's fast path first. Everything else, and every case the
// fast path does not take (an unbound gate, a traced gate, the gate control
// protocol), goes to sys_invoke_object (a receive timeout, or a send timeout other
// than zero, included, so that the fast path never has to arm one). A zero send
// timeout, which every server's reply carries, changes nothing here: the fast path
// only sends to a partner that is already waiting.
namespace {

// The fast path's address-space step, from a user thread of another task; neither
// thread is a vCPU. The partner is a thread object waiting in an IPC it made: it
// has its task (a thread gives its task up only as it dies).
struct Fast_switch_space
{
  [[gnu::always_inline]] void operator()(Context *to, unsigned cpu) const
  { static_cast<Space *>(to->space())->switchin_from_other(Cpu_number(cpu)); }
};

// Whether sel names a slot of the table (*index): bit 11 names the caller itself,
// and indices from Index_limit on name nothing. On the board the shift that takes
// the index out leaves bit 11 in the carry, and the range test runs only when it is
// clear: one carry answers both.
[[gnu::always_inline]] inline bool in_table(Mword sel, Mword *index)
{
  static_assert(QB_CAP_INVALID_BIT == Mword(1) << (QB_CAP_SHIFT - 1));
#ifdef __arm__
  bool out;
  asm("movs %0, %2, lsr %3\n\t"
      "cmpcc %0, %4"
      : "=&r"(*index), "=@cccs"(out)
      : "r"(sel), "i"(QB_CAP_SHIFT), "i"(Obj_space::Index_limit));
  return !out;
#else
  *index = sel >> QB_CAP_SHIFT;
  return !(sel & QB_CAP_INVALID_BIT) && *index < Obj_space::Index_limit;
#endif
}

} // namespace

void sys_invoke_fast(Mword tag, Trap_state *frame, Mword sel, Mword timeout)
{
  // The trap entry has tested the timeout: none, or a zero send timeout.
  (void)timeout;
  auto *me = static_cast<Thread *>(Context::of_entry_frame(frame));
  Mword op = sel & 0xf;
  if (op == QB_OP_CALL)
    {
      Mword index;
      if (!in_table(sel, &index))
        return;
      // A thread that runs user code has its task.
      auto *space = static_cast<Space *>(me->space());
      Capability_entry const *e = space->obj_space().entry_in_range(index);
      if (!e)
        return;
      // The word carries the rights in its two low bits; the IPC takes them from it.
      Mword w = e->obj_word();
      auto *obj = reinterpret_cast<Kobject_iface *>(w & ~Mword(Capability_entry::Obj_rights_mask));
      if (!obj)
        return;
      // The caller runs user code: a thread object.
      if (__builtin_expect(static_cast<Thread_object *>(me)->is_thread_iface_like_mine(obj), 1))
        {
          // Label -12 is the thread protocol, not IPC. Negative labels are the
          // kernel's protocols, rare between threads: all of them go to the general
          // path, by the label's sign bit among the fast path's other tests.
          static_assert(QB_PROTO_THREAD < 0);
          me->ipc_fast(frame, Thread_object::of_thread_iface(obj), tag, w, true, Fast_switch_space(),
                       [frame] { return frame->r[4]; }, tag >> 31);
          return;
        }
      Mword proto = Mword(qb_msg_tag_label(qb_msg_tag_from_raw(tag)));
      // A gate forwards to its bound thread with its own label and the rights of the
      // capability; the control interface answers label -10 itself.
      Ipc_gate *g;
      if (Ipc_gate_obj::is_plain_iface(obj))
        g = Ipc_gate_obj::of_plain_iface(obj);
      else if (Ipc_gate_obj::is_ctl_iface(obj) && proto != Mword(QB_PROTO_KOBJECT))
        g = Ipc_gate_obj::of_ctl_iface(obj);
      else
        return;
      Thread *t = g->thread_on_fast_path();
      if (t && !Ipc_gate::invoke_logged())
        me->ipc_fast(frame, t, tag, w, true, Fast_switch_space(),
                     [g, w] { return g->label() | (w & QB_LABEL_RIGHTS_MASK); });
    }
  else if (op == QB_OP_REPLY_AND_WAIT)
    {
      Mword w = me->caller_word();
      if (w > 3)
        me->ipc_fast(frame, reinterpret_cast<Thread *>(w & ~Mword(3)), tag, w & 3, false, Fast_switch_space(),
                     [frame] { return frame->r[4]; });
    }
}

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 4)
{
  Syscall::table[Syscall::Invoke] = sys_invoke_object;
  Syscall::set_fast_entry(sys_invoke_fast);
}
