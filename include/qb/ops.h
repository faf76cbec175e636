#pragma once
// Operations of the kernel objects as user programs invoke them (word 0 of the
// message, or its low 16 bits for threads), the flags they take, and the selector
// forms of the server waits.
#include "qb/defs.h"
#include "qb/types.h"

// Thread (QB_PROTO_THREAD): operation in the low 16 bits of word 0.
#define QB_THREAD_OP_CONTROL 0u
#define QB_THREAD_OP_EX_REGS 1u
#define QB_THREAD_OP_REGISTER_DEL_IRQ 5u
#define QB_THREAD_OP_MODIFY_SENDERS 6u
#define QB_THREAD_OP_SET_TPIDRURO 16u
// Control flags (word 0), with the pager in word 1, the exception handler in word 2
// and the UTCB in word 5.
#define QB_THREAD_CTL_SET_PAGER 0x10000u
#define QB_THREAD_CTL_BIND_TASK 0x200000u
#define QB_THREAD_CTL_SET_EXC_HANDLER 0x1000000u
// ex_regs flags: on the calling thread, raise an exception when it next runs.
#define QB_EX_REGS_CANCEL 0x10000u
#define QB_EX_REGS_TRIGGER_EXCEPTION 0x20000u

// Task (QB_PROTO_TASK).
#define QB_TASK_OP_MAP 0u
#define QB_TASK_OP_UNMAP 1u
#define QB_TASK_OP_CAP_VALID 2u
#define QB_TASK_OP_ADD_KU_MEM 3u
// Unmap: also from the task itself (not only from the tasks that got it from there),
// and in addition delete the object when the capability has the delete right.
#define QB_UNMAP_SELF 0x80000000u
#define QB_UNMAP_DELETE 0x40000000u

// Kernel objects (QB_PROTO_KOBJECT) on an IPC gate or IRQ object.
#define QB_KOBJECT_OP_REFCOUNT 0x0u
#define QB_KOBJECT_OP_BIND 0x10u

// Scheduler (QB_PROTO_SCHEDULER).
#define QB_SCHED_OP_INFO 0u
#define QB_SCHED_OP_RUN_THREAD 1u

// Console protocol (QB_PROTO_LOG): write, {0, length, bytes}; read, {1 | most << 16},
// answered {count (| QB_VCON_READ_RAN_EMPTY), bytes}.
#define QB_VCON_OP_WRITE 0u
#define QB_VCON_OP_READ 1u
#define QB_VCON_READ_RAN_EMPTY 0x80000000u

// Factory kinds: word 0 of a create.
#define QB_FACTORY_KIND_GATE 0
#define QB_FACTORY_KIND_TASK (-11)
#define QB_FACTORY_KIND_THREAD (-12)
#define QB_FACTORY_KIND_IRQ_SENDER (-18)
#define QB_FACTORY_KIND_SEMAPHORE (-20)

// Semaphore down: a call with label QB_PROTO_SEMAPHORE and one word 0; up: the IRQ
// trigger, send-only with label QB_PROTO_IRQ.
#define QB_SEMAPHORE_OP_DOWN 0u

// The server waits, on the invalid selector: open wait, reply-and-wait, reply only;
// a receive-only wait on it has no partner and ends only by its timeout.
#define QB_SEL_SLEEP 0xfffff802u
#define QB_SEL_OPEN_WAIT 0xfffff806u
#define QB_SEL_REPLY_AND_WAIT 0xfffff80fu
#define QB_SEL_REPLY_ONLY 0xfffff809u
// Timeout pairs of a server wait: zero send timeout, receive without limit or at the
// absolute time held in buffer registers 56 and 57.
#define QB_SERVER_TIMEOUT_NEVER 0x04000000u
#define QB_SERVER_TIMEOUT_ABS_BR56 0x04008038u
#define QB_SERVER_TIMEOUT_BR 56u
