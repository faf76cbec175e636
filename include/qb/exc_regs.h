#pragma once
// The exception message: what the kernel sends, as a call on behalf of a faulting thread,
// to the thread's exception handler, and what the handler's reply may change.
#include "qb/defs.h"
#include "qb/msg_tag.h"

// The 22-word register record in message words 0-21.
typedef struct qb_exc_regs_t
{
  qb_umword_t pfa;        // 0: fault address; all ones for an exception raised on request
  qb_umword_t err;        // 1: syndrome, exception class in bits 26-31
  qb_umword_t r[13];      // 2-14: r0-r12
  qb_umword_t sp;         // 15: user sp
  qb_umword_t ulr;        // 16: user lr
  qb_umword_t klr;        // 17: the entry frame's kernel lr word; of no use to user code
  qb_umword_t pc;         // 18
  qb_umword_t cpsr;       // 19
  qb_umword_t tpidruro;   // 20: the thread's user read-only thread-ID register
  // 21: FPEXC for an FP/SIMD access trap of coprocessor 10 when the handler accepts the
  // FPU and holds the S right; TPIDRURW in every other case.
  union
  {
    qb_umword_t tpidrurw;
    qb_umword_t fpexc;
  };
} qb_exc_regs_t;

#define QB_EXC_REGS_WORDS 22
QB_STATIC_ASSERT(sizeof(qb_exc_regs_t) == 4 * QB_EXC_REGS_WORDS, "exception record is 22 words");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, pfa) == 4 * 0, "pfa is word 0");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, err) == 4 * 1, "err is word 1");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, r) == 4 * 2, "r0 is word 2");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, r[12]) == 4 * 14, "r12 is word 14");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, sp) == 4 * 15, "sp is word 15");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, ulr) == 4 * 16, "lr is word 16");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, klr) == 4 * 17, "kernel lr word is word 17");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, pc) == 4 * 18, "pc is word 18");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, cpsr) == 4 * 19, "cpsr is word 19");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, tpidruro) == 4 * 20, "TPIDRURO is word 20");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, tpidrurw) == 4 * 21, "TPIDRURW is word 21");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_exc_regs_t, fpexc) == 4 * 21, "FPEXC is word 21");

// The message tag: label -5, the FPU flag, 22 words, no items (0xfffb1016).
#define QB_EXC_MSG_TAG_RAW 0xfffb1016u
// In the FPU case, beyond the record: FPINST when FPEXC bit 31 (EX) is set, FPINST2
// when bit 28 (FP2V) is set too.
#define QB_EXC_FPINST_WORD 22
#define QB_EXC_FPINST2_WORD 23
// A reply with QB_MSG_TAG_ERROR and the S right stores its word 25 into UTCB word 127.
#define QB_EXC_REPLY_UTCB127_WORD 25
// A reply with fewer words changes no register; the thread re-executes the instruction.
#define QB_EXC_REPLY_MIN_WORDS QB_EXC_REGS_WORDS
// A reply label of 1 lets an alien thread's next system call execute.
#define QB_EXC_REPLY_DEALIEN 1

// Exception classes (err >> 26) that handlers tell apart.
#define QB_EXC_CLASS_SHIFT 26
#define QB_EXC_UNDEF 0x00u            // undefined instruction, and every class without its own
#define QB_EXC_FP_ACCESS 0x07u        // FP/SIMD access trapped
#define QB_EXC_SVC 0x11u              // supervisor call that is no system call
#define QB_EXC_IABORT 0x20u           // instruction abort from user mode
#define QB_EXC_DABORT 0x24u           // data abort from user mode
#define QB_EXC_BREAKPOINT 0x30u
#define QB_EXC_WATCHPOINT 0x34u
#define QB_EXC_BKPT 0x38u             // BKPT instruction
#define QB_EXC_VECTOR_CATCH 0x3au
#define QB_EXC_TRIGGERED 0x3eu        // raised on request through ex_regs; err 0xf8000000
#define QB_EXC_ERR_TRIGGERED 0xf8000000u

QB_INLINE unsigned qb_exc_class(qb_umword_t err) { return err >> QB_EXC_CLASS_SHIFT; }
