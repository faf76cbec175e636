#pragma once
// Capability selectors, the operation bits of a system call, capability rights and the
// system-call numbers.
#include "qb/defs.h"

// A capability selector: the slot index shifted left by QB_CAP_SHIFT, so slot 5 is
// 0x5000. At a system call the low four bits carry the QB_OP_* bits.
typedef qb_umword_t qb_cap_sel_t;

#define QB_CAP_SHIFT 12
#define QB_CAP_MASK 0xfffff000u
// Bit 11 marks the invalid selector; at a system call it names the calling thread.
#define QB_CAP_INVALID_BIT 0x800u
#define QB_INVALID_CAP 0xfffff800u
// Slot indices from this one on name no capability (selectors 0x40000000 and above).
#define QB_CAP_INDEX_LIMIT 0x40000u

// IPC phases asked for at a system call (selector bits 0-3). With QB_OP_REPLY the
// selector's index is ignored: the call goes to the thread's reply partner.
#define QB_OP_SEND 0x1u
#define QB_OP_RECEIVE 0x2u
#define QB_OP_OPEN_WAIT 0x4u
#define QB_OP_REPLY 0x8u
#define QB_OP_MASK 0xfu
// The combinations the system uses.
#define QB_OP_CALL (QB_OP_SEND | QB_OP_RECEIVE)                                   // 0x3
#define QB_OP_WAIT (QB_OP_RECEIVE | QB_OP_OPEN_WAIT)                              // 0x6
#define QB_OP_REPLY_AND_WAIT (QB_OP_REPLY | QB_OP_SEND | QB_OP_RECEIVE | QB_OP_OPEN_WAIT)  // 0xf
#define QB_OP_REPLY_ONLY (QB_OP_REPLY | QB_OP_SEND)                               // 0x9

QB_INLINE qb_cap_sel_t qb_cap_sel(qb_umword_t index) { return index << QB_CAP_SHIFT; }
QB_INLINE qb_umword_t qb_cap_index(qb_cap_sel_t sel) { return sel >> QB_CAP_SHIFT; }
QB_INLINE bool qb_cap_is_invalid(qb_cap_sel_t sel) { return (sel & QB_CAP_INVALID_BIT) != 0; }
QB_INLINE qb_umword_t qb_cap_ops(qb_cap_sel_t sel) { return sel & QB_OP_MASK; }

// Capability rights, one byte as passed in object flexpages and map items. W and S are
// stored with the slot's object; R is implied by every valid capability.
#define QB_CAP_RIGHT_W 0x01u
#define QB_CAP_RIGHT_S 0x02u
#define QB_CAP_RIGHT_R 0x04u
#define QB_CAP_RIGHT_D 0x08u          // unmapping with the delete flag destroys the object
#define QB_CAP_RIGHT_COUNTED 0x10u    // the capability holds one of the object's references
#define QB_CAP_RIGHTS_CLASS 0xe0u     // 0x20-0x80: meaning owned by the object's class
#define QB_CAP_RIGHTS_WS (QB_CAP_RIGHT_W | QB_CAP_RIGHT_S)
#define QB_CAP_RIGHTS_RWS (QB_CAP_RIGHT_R | QB_CAP_RIGHT_W | QB_CAP_RIGHT_S)
#define QB_CAP_RIGHTS_ALL 0xffu

// A received label carries the W and S rights of the sender's capability in bits 0-1.
#define QB_LABEL_RIGHTS_MASK 0x3u

// System-call numbers (register r5 of `svc #0`).
#define QB_SYSCALL_INVOKE 0u
#define QB_SYSCALL_CACHE 1u
// Operations of the cache-maintenance call (arguments: operation, start, exclusive end).
#define QB_CACHE_CLEAN_DATA 0u
#define QB_CACHE_COHERENT_I_D 3u
