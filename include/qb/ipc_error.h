#pragma once
// IPC error codes, found in the low 5 bits of the UTCB error word after a returned tag
// with QB_MSG_TAG_ERROR. Bit 0 tells the phase (0 send, 1 receive); code >> 1 the kind.
// The word keeps its old value after a successful IPC.
#include "qb/defs.h"

enum qb_ipc_error
{
  QB_IPC_OK = 0,
  QB_IPC_SETIMEOUT = 2,          // partner not ready with a zero send timeout, or it expired
  QB_IPC_RETIMEOUT = 3,          // no message before the receive timeout
  QB_IPC_ENOT_EXISTENT = 4,      // invalid capability, no reply partner, or dead partner
  QB_IPC_SECANCELED = 6,
  QB_IPC_RECANCELED = 7,
  QB_IPC_SEMSGOVERFLOW = 8,      // typed-item transfer failed
  QB_IPC_REMSGOVERFLOW = 9,
  QB_IPC_SEXFER_SND_TIMEOUT = 10,  // transfer page-fault timeouts: defined, not raised
  QB_IPC_REXFER_SND_TIMEOUT = 11,
  QB_IPC_SEXFER_RCV_TIMEOUT = 12,
  QB_IPC_REXFER_RCV_TIMEOUT = 13,
  QB_IPC_SEABORTED = 14,
  QB_IPC_REABORTED = 15,
  QB_IPC_SEMAPFAILED = 16,       // a map operation of an item failed
  QB_IPC_REMAPFAILED = 17,
};
typedef enum qb_ipc_error qb_ipc_error;

#define QB_IPC_ERROR_MASK 0x1fu
#define QB_IPC_RECEIVE_PHASE 0x1u
// User code reports a failed IPC as -(QB_IPC_ERROR_BASE + code): -2004 for an invalid
// capability.
#define QB_IPC_ERROR_BASE 2000

QB_INLINE bool qb_ipc_error_in_receive(unsigned code) { return (code & QB_IPC_RECEIVE_PHASE) != 0; }
QB_INLINE int qb_ipc_error_result(unsigned code) { return -(QB_IPC_ERROR_BASE + (int)(code & QB_IPC_ERROR_MASK)); }
