#pragma once
// The system-call layer of the test programs: the IPC forms (call, send, receive,
// wait, reply, reply-and-wait, sleep) over the user library's kernel call.
#include "qb/abi.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Rt {

typedef qb_umword_t Mword;

// The capabilities the boot workload gives the first task.
enum : Mword
{
  Own_task = 1u << QB_CAP_SHIFT,
  Root_factory = 2u << QB_CAP_SHIFT,
  Own_thread = 3u << QB_CAP_SHIFT,   // the task's first thread
  Log = 5u << QB_CAP_SHIFT,
};

// The UTCB of the running thread.
inline qb_utcb_t *utcb() { return qb_utcb(); }

// What an invocation returns: the tag in r0 and the label word in r4.
struct Result
{
  Mword tag;
  Mword label;

  bool failed() const { return (tag & QB_MSG_TAG_ERROR) != 0; }
  int proto() const { return qb_msg_tag_label(qb_msg_tag_from_raw(tag)); }
  unsigned words() const { return qb_msg_tag_words(qb_msg_tag_from_raw(tag)); }
};

// The IPC error code of the last failed IPC of this thread.
inline unsigned ipc_error() { return qb_utcb_error_code(utcb()); }

// One capability invocation: the tag and the label word come back.
inline Result invoke(Mword tag, Mword sel_ops, Mword timeouts = 0, Mword label = 0)
{
  qb_msg_tag_t r = qb_invoke(qb_msg_tag_from_raw(tag), sel_ops, qb_timeout_t{ timeouts }, &label);
  return Result{ r.raw, label };
}

inline Mword tag(int proto, unsigned words, unsigned items = 0, unsigned flags = 0)
{ return qb_msg_tag(proto, words, items, flags).raw; }

inline Mword timeouts(uint16_t snd, uint16_t rcv) { return qb_timeout_pair(snd, rcv).raw; }

inline Result call(Mword sel, Mword t, Mword label = 0, Mword to = 0)
{ return invoke(t, (sel & QB_CAP_MASK) | QB_OP_CALL, to, label); }

inline Result send(Mword sel, Mword t, Mword label = 0, Mword to = 0)
{ return invoke(t, (sel & QB_CAP_MASK) | QB_OP_SEND, to, label); }

// Closed receive from the thread or gate sel.
inline Result receive(Mword sel, Mword to = 0)
{ return invoke(0, (sel & QB_CAP_MASK) | QB_OP_RECEIVE, to); }

// Open wait: a message from any sender.
inline Result wait(Mword to = 0) { return invoke(0, QB_INVALID_CAP | QB_OP_WAIT, to); }

inline Result reply_and_wait(Mword t, Mword to = 0)
{ return invoke(t, QB_INVALID_CAP | QB_OP_REPLY_AND_WAIT, to); }

inline Result reply(Mword t) { return invoke(t, QB_INVALID_CAP | QB_OP_REPLY_ONLY, timeouts(QB_TIMEOUT_ZERO, 0)); }

// A closed wait on the calling thread itself, which no sender satisfies: the receive
// timeout ends it.
inline Result sleep_us(uint64_t us)
{ return invoke(0, QB_INVALID_CAP | QB_OP_RECEIVE, timeouts(0, qb_timeout_from_us(us))); }

[[noreturn]] inline void sleep_forever() { qb_sleep_forever(); }

// A result in the one-number form the helpers return: the reply label (0 or more is
// success, a negative label a negated error number), or -(2000 + code) when the IPC
// itself failed.
inline int result_code(Result r)
{ return r.failed() ? qb_ipc_error_result(ipc_error()) : r.proto(); }

} // namespace Rt
