#pragma once
// The system-call layer of the test programs: one `svc #0` with the registers the
// kernel's invocation ABI names, the UTCB of the running thread, and the IPC forms
// built on them (call, send, receive, wait, reply, reply-and-wait, sleep).
#include "qb/abi.h"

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

// The UTCB of the running thread: the kernel keeps its address in TPIDRURW.
inline qb_utcb_t *utcb()
{
  Mword v;
  asm volatile("mrc p15, 0, %0, c13, c0, 2" : "=r"(v));
  return reinterpret_cast<qb_utcb_t *>(v);
}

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

// One capability invocation. r1 carries the UTCB address through the call (the kernel
// leaves it, r2, r3 and r5 as they were); r0 and r4 come back.
inline Result invoke(Mword tag, Mword sel_ops, Mword timeouts = 0, Mword label = 0)
{
  register Mword r0 asm("r0") = tag;
  register Mword r1 asm("r1") = reinterpret_cast<Mword>(utcb());
  register Mword r2 asm("r2") = sel_ops;
  register Mword r3 asm("r3") = timeouts;
  register Mword r4 asm("r4") = label;
  register Mword r5 asm("r5") = QB_SYSCALL_INVOKE;
  asm volatile("svc #0" : "+r"(r0), "+r"(r4) : "r"(r1), "r"(r2), "r"(r3), "r"(r5) : "memory", "cc");
  return Result{ r0, r4 };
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

[[noreturn]] inline void sleep_forever()
{
  for (;;)
    invoke(0, QB_INVALID_CAP | QB_OP_RECEIVE, 0);
}

// A result in the one-number form the helpers return: the reply label (0 or more is
// success, a negative label a negated error number), or -(2000 + code) when the IPC
// itself failed.
inline int result_code(Result r)
{ return r.failed() ? qb_ipc_error_result(ipc_error()) : r.proto(); }

} // namespace Rt
