#pragma once
// The kernel call of every user program: one `svc #0` with the registers of the
// invocation ABI, and the UTCB of the running thread. On the board both are inline;
// a host build only declares them, and the test links a fake kernel behind them.
#include "qb/abi.h"

#ifdef __arm__
// The UTCB of the running thread: the kernel keeps its address in TPIDRURW.
inline qb_utcb_t *qb_utcb()
{
  qb_umword_t v;
  asm volatile("mrc p15, 0, %0, c13, c0, 2" : "=r"(v));
  return reinterpret_cast<qb_utcb_t *>(v);
}

// r0 tag, r2 selector with the operation bits, r3 timeout pair, r4 label word, r5 the
// invoke call; the tag comes back in r0 and the label word in r4 (*label in and out).
// r1 carries the UTCB address through the call; the kernel leaves r1-r3 and r5 as
// they were.
inline qb_msg_tag_t qb_invoke(qb_msg_tag_t tag, qb_cap_sel_t sel_ops, qb_timeout_t to,
                              qb_umword_t *label)
{
  register qb_umword_t r0 asm("r0") = tag.raw;
  register qb_umword_t r1 asm("r1") = reinterpret_cast<qb_umword_t>(qb_utcb());
  register qb_umword_t r2 asm("r2") = sel_ops;
  register qb_umword_t r3 asm("r3") = to.raw;
  register qb_umword_t r4 asm("r4") = *label;
  register qb_umword_t r5 asm("r5") = QB_SYSCALL_INVOKE;
  asm volatile("svc #0" : "+r"(r0), "+r"(r4) : "r"(r1), "r"(r2), "r"(r3), "r"(r5) : "memory", "cc");
  *label = r4;
  return qb_msg_tag_from_raw(r0);
}
#else
qb_utcb_t *qb_utcb();
qb_msg_tag_t qb_invoke(qb_msg_tag_t tag, qb_cap_sel_t sel_ops, qb_timeout_t to, qb_umword_t *label);
#endif

// The same without a label word.
inline qb_msg_tag_t qb_invoke(qb_msg_tag_t tag, qb_cap_sel_t sel_ops, qb_timeout_t to = {0})
{
  qb_umword_t label = 0;
  return qb_invoke(tag, sel_ops, to, &label);
}
