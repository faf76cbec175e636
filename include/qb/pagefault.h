#pragma once
// The messages the kernel sends to a faulting thread's pager.
#include "qb/defs.h"

// Page fault (label -2, two words, tag 0xfffe0002): word 0 the fault address rounded
// down to 8 with the access bits below, word 1 the faulting pc. The receive window is
// the whole space; a reply with label 0 and one map item resolves the fault.
#define QB_PF_MSG_TAG_RAW 0xfffe0002u
#define QB_PF_ADDR_WORD 0
#define QB_PF_PC_WORD 1
#define QB_PF_TRANSLATION 0x1u   // no translation (rather than a permission fault)
#define QB_PF_WRITE 0x2u
#define QB_PF_FETCH 0x4u         // instruction fetch; never together with QB_PF_WRITE
#define QB_PF_ACCESS_MASK 0x7u

QB_INLINE qb_umword_t qb_pf_addr(qb_umword_t word0) { return word0 & ~(qb_umword_t)QB_PF_ACCESS_MASK; }
QB_INLINE bool qb_pf_is_write(qb_umword_t word0) { return (word0 & QB_PF_WRITE) != 0; }
QB_INLINE bool qb_pf_is_fetch(qb_umword_t word0) { return (word0 & QB_PF_FETCH) != 0; }

// I/O page fault (label -8): word 0 the I/O-port flexpage (port in bits 12-31, order
// in bits 6-11), word 1 the pc.
#define QB_IO_PF_FPAGE_WORD 0
#define QB_IO_PF_PC_WORD 1
