#pragma once
// The message tag: register r0 into and out of every system call.
#include "qb/defs.h"

// bits 0-5 untyped words, 6-11 typed items, 12-15 flags, 16-31 signed protocol label.
typedef struct qb_msg_tag_t
{
  qb_umword_t raw;
} qb_msg_tag_t;

#define QB_MSG_TAG_WORDS_MASK 0x3fu
#define QB_MSG_TAG_ITEMS_SHIFT 6
#define QB_MSG_TAG_ITEMS_MASK 0xfc0u
#define QB_MSG_TAG_FLAGS_MASK 0xf000u
#define QB_MSG_TAG_LABEL_SHIFT 16

// Hand the sender's FPU state to the receiver.
#define QB_MSG_TAG_TRANSFER_FPU 0x1000u
// Never switch to the receiver directly; the ordinary preemption rule decides.
#define QB_MSG_TAG_NO_SWITCH 0x2000u
// Not interpreted by the IPC path; delivered as sent.
#define QB_MSG_TAG_OPAQUE 0x4000u
// Set by the kernel in a returned tag when the IPC failed; cleared in every delivered tag.
#define QB_MSG_TAG_ERROR 0x8000u

// Flags outside QB_MSG_TAG_FLAGS_MASK and counts above 63 are cut, not carried into
// neighbouring fields.
QB_INLINE qb_msg_tag_t qb_msg_tag(int label, unsigned words, unsigned items, unsigned flags)
{
  qb_msg_tag_t t = { ((qb_umword_t)label << QB_MSG_TAG_LABEL_SHIFT)
                     | (flags & QB_MSG_TAG_FLAGS_MASK)
                     | ((items << QB_MSG_TAG_ITEMS_SHIFT) & QB_MSG_TAG_ITEMS_MASK)
                     | (words & QB_MSG_TAG_WORDS_MASK) };
  return t;
}

QB_INLINE qb_msg_tag_t qb_msg_tag_from_raw(qb_umword_t raw)
{
  qb_msg_tag_t t = { raw };
  return t;
}

QB_INLINE int qb_msg_tag_label(qb_msg_tag_t t) { return (int16_t)(t.raw >> QB_MSG_TAG_LABEL_SHIFT); }
QB_INLINE unsigned qb_msg_tag_words(qb_msg_tag_t t) { return t.raw & QB_MSG_TAG_WORDS_MASK; }
QB_INLINE unsigned qb_msg_tag_items(qb_msg_tag_t t)
{ return (t.raw & QB_MSG_TAG_ITEMS_MASK) >> QB_MSG_TAG_ITEMS_SHIFT; }
QB_INLINE unsigned qb_msg_tag_flags(qb_msg_tag_t t) { return t.raw & QB_MSG_TAG_FLAGS_MASK; }
QB_INLINE bool qb_msg_tag_has_error(qb_msg_tag_t t) { return (t.raw & QB_MSG_TAG_ERROR) != 0; }
