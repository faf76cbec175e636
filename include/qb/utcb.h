#pragma once
// The user thread control block: 512 bytes per thread in its task's UTCB area, through
// which every message, receive buffer and IPC error passes. The kernel keeps a running
// thread's UTCB address in TPIDRURW.
#include "qb/defs.h"

#define QB_UTCB_SIZE 512
#define QB_UTCB_MR_WORDS 64
#define QB_UTCB_BR_WORDS 58
#define QB_UTCB_THREAD_WORDS 4

// Word indices.
#define QB_UTCB_BUF_DESC_WORD 64
#define QB_UTCB_BR_WORD 65
#define QB_UTCB_ERROR_WORD 123
#define QB_UTCB_THREAD_WORD 124

// Untyped words and typed items must lie in message words 0-62; word 63 never carries
// message data.
#define QB_MSG_DATA_WORDS 63

// Buffer descriptor (word 64): the index of the first receive buffer of each kind,
// counted in buffer registers, and whether the thread accepts an FPU-state transfer.
#define QB_BDR_MEM_SHIFT 0
#define QB_BDR_IO_SHIFT 5
#define QB_BDR_OBJ_SHIFT 10
#define QB_BDR_INDEX_MASK 0x1fu
#define QB_BDR_ACCEPT_FPU 0x1000000u

// The error word keeps the IPC error code (qb_ipc_error) in its low 5 bits.
#define QB_UTCB_ERROR_CODE_MASK 0x1fu

typedef struct qb_utcb_t
{
  qb_umword_t mr[QB_UTCB_MR_WORDS];       // qb_msg_regs: words 0-63
  qb_umword_t buf_desc;                   // qb_buf_desc: word 64
  qb_umword_t br[QB_UTCB_BR_WORDS];       // qb_buf_regs: words 65-122
  qb_umword_t error;                      // qb_utcb_error: word 123
  // Word 124 is cleared by the kernel when the thread using the UTCB dies; words
  // 125-127 belong to user code (word 127 also takes word 25 of an exception reply).
  qb_umword_t thread[QB_UTCB_THREAD_WORDS];
} qb_utcb_t;

QB_STATIC_ASSERT(sizeof(qb_utcb_t) == QB_UTCB_SIZE, "UTCB size");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_utcb_t, mr) == 0, "message registers at word 0");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_utcb_t, buf_desc) == 4 * QB_UTCB_BUF_DESC_WORD, "buffer descriptor at word 64");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_utcb_t, br) == 4 * QB_UTCB_BR_WORD, "buffer registers from word 65");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_utcb_t, error) == 4 * QB_UTCB_ERROR_WORD, "error word at word 123");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_utcb_t, error) == 492, "error word at byte 492");
QB_STATIC_ASSERT(QB_OFFSETOF(qb_utcb_t, thread) == 4 * QB_UTCB_THREAD_WORD, "thread words from word 124");
QB_STATIC_ASSERT(QB_UTCB_BR_WORD + QB_UTCB_BR_WORDS == QB_UTCB_ERROR_WORD, "buffer registers end at the error word");

QB_INLINE qb_umword_t qb_buf_desc(unsigned mem, unsigned io, unsigned obj, qb_umword_t flags)
{
  return ((mem & QB_BDR_INDEX_MASK) << QB_BDR_MEM_SHIFT) | ((io & QB_BDR_INDEX_MASK) << QB_BDR_IO_SHIFT)
         | ((obj & QB_BDR_INDEX_MASK) << QB_BDR_OBJ_SHIFT) | flags;
}

QB_INLINE unsigned qb_buf_desc_obj(qb_umword_t bdr) { return (bdr >> QB_BDR_OBJ_SHIFT) & QB_BDR_INDEX_MASK; }
QB_INLINE unsigned qb_buf_desc_io(qb_umword_t bdr) { return (bdr >> QB_BDR_IO_SHIFT) & QB_BDR_INDEX_MASK; }
QB_INLINE unsigned qb_buf_desc_mem(qb_umword_t bdr) { return (bdr >> QB_BDR_MEM_SHIFT) & QB_BDR_INDEX_MASK; }

QB_INLINE unsigned qb_utcb_error_code(qb_utcb_t const *u) { return u->error & QB_UTCB_ERROR_CODE_MASK; }
