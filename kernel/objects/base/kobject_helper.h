#pragma once
// The invocation pattern the kernel objects that serve a protocol share (threads
// and gates forward to the IPC path instead): a send phase hands the message to
// the object's handler, which writes its reply words; with a receive phase the
// reply tag goes back at once, unless the handler answers no_reply, in which case
// the call goes on with its receive phase as if the object had sent nothing.
#include "core/entry/syscall.h"
#include "qb/abi.h"

namespace Kobject_invoke {

// The marker of a handler that sends no reply (no kernel reply carries flags).
enum : Mword { No_reply = QB_MSG_TAG_NO_SWITCH };

inline qb_msg_tag_t no_reply() { return qb_msg_tag_from_raw(No_reply); }
// A reply with a negated error number as label (e: 1, 22, 38, ...).
inline qb_msg_tag_t error(int e) { return qb_msg_tag(-e, 0, 0, 0); }
inline qb_msg_tag_t ok(unsigned words = 0, unsigned items = 0) { return qb_msg_tag(0, words, items, 0); }
// An IPC-level failure: the code into the error word, the error flag as tag.
inline qb_msg_tag_t ipc_error(qb_utcb_t *utcb, Mword code)
{
  utcb->error = code;
  return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
}

// Where a send-only invocation's reply words go: they are discarded.
qb_utcb_t *scratch_utcb();

// The receive phase alone, for the current thread: an open wait when the
// operation bits ask for one, else a closed wait on the caller itself, which only
// its timeout or a cancel ends.
void receive_only(Mword obj_ref, Syscall_frame *f);

// handler(tag, in, out, have_reply) -> reply tag. in is the caller's UTCB; out is
// the same UTCB when the caller receives, else the scratch area.
template<typename Fn>
void invoke(Mword obj_ref, Syscall_frame *f, qb_utcb_t *utcb, Fn &&handler)
{
  bool send = obj_ref & QB_OP_SEND;
  bool rcv = obj_ref & QB_OP_RECEIVE;
  if (send)
    {
      qb_msg_tag_t tag = qb_msg_tag_from_raw(f->tag);
      qb_utcb_t *out = rcv ? utcb : scratch_utcb();
      if (out != utcb)
        out->error = ~Mword(0);
      qb_msg_tag_t r = handler(tag, utcb, out, rcv);
      if (r.raw & QB_MSG_TAG_ERROR)
        {
          // An IPC-level error reaches the caller also without a receive phase
          // (handlers that write it into the reply area wrote the scratch's).
          if (out != utcb && out->error != ~Mword(0))
            utcb->error = out->error;
          f->tag = r.raw;
          return;
        }
      if (!rcv)
        return;
      if (!(r.raw & No_reply))
        {
          f->tag = r.raw;
          return;
        }
    }
  if (rcv)
    receive_only(obj_ref, f);
}

} // namespace Kobject_invoke
