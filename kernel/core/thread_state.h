#pragma once
// The state word of every context. Names in comments are those the debugger shows.
#include "platform/types.h"

enum Thread_state : Mword
{
  Thread_ready                = 0x1,        // "ready": may be scheduled
  Thread_drq_ready            = 0x2,        // "drq_rdy": DRQs are queued
  Thread_send_wait            = 0x4,        // "send"
  Thread_receive_wait         = 0x8,        // "rcv_wait"
  Thread_receive_in_progress  = 0x10,       // "rcv_in_progr"
  Thread_transfer_in_progress = 0x20,       // "transfer"
  Thread_transfer_failed      = 0x40,       // "trans_failed"
  Thread_cancel               = 0x80,       // "cancel": cleared at every entry from user mode
  Thread_timeout              = 0x100,      // "timeout"
  Thread_dead                 = 0x200,      // "dead"
  Thread_suspended            = 0x400,      // "suspended": a kill is pending
  Thread_migrate              = 0x1000,     // "migrate"
  Thread_resched              = 0x2000,     // "resched"
  Thread_fpu_owner            = 0x8000,     // "fpu"
  Thread_alien                = 0x10000,    // "alien"
  Thread_dealien              = 0x20000,    // "dealien"
  Thread_in_exception         = 0x40000,    // "exc_progr"
  Thread_drq_wait             = 0x100000,   // "drq"
  Thread_lock_wait            = 0x200000,   // "lock_wait"
  Thread_vcpu_enabled         = 0x400000,   // "vcpu"
  Thread_vcpu_user            = 0x800000,   // "vcpu_user"
  Thread_vcpu_fpu_disabled    = 0x1000000,  // "vcpu_fpu_disabled"
  Thread_ext_vcpu_enabled     = 0x2000000,  // "vcpu_ext"

  Thread_ready_mask           = 0x3,
  Thread_ipc_mask             = 0x1c,
};

// The debugger's name of a state bit (bit number 0-31), "<0x...>" style for bits
// without a meaning is left to the caller: null then.
char const *thread_state_name(unsigned bit);
