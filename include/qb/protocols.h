#pragma once
// Protocol labels: bits 16-31 of a message tag say which protocol a message speaks.
// Kernel objects and kernel messages use negative labels; the user-level protocols
// their own range. The operation is word 0 of the message.
#include "qb/defs.h"

// Kernel objects and the messages the kernel sends.
#define QB_PROTO_IRQ (-1)            // IRQ trigger, and the interrupt-controller protocol (Qb::Icu):
#define QB_PROTO_ICU QB_PROTO_IRQ    //   also served by the log, scheduler, IRQ senders, semaphore
#define QB_PROTO_PAGE_FAULT (-2)     // Qb::Pager
#define QB_PROTO_EXCEPTION (-5)      // Qb::Exception
#define QB_PROTO_KALVO (-6)          // requests to the root pager
#define QB_PROTO_IO_PAGE_FAULT (-8)  // Qb::Io_pager
#define QB_PROTO_KOBJECT (-10)       // IPC gates (bind, information) and IRQ senders (attach)
#define QB_PROTO_TASK (-11)
#define QB_PROTO_THREAD (-12)
#define QB_PROTO_LOG (-13)           // Qb::Vcon: the kernel log object, and the user-level logs
#define QB_PROTO_SCHEDULER (-14)
#define QB_PROTO_FACTORY (-15)
#define QB_PROTO_PLAIN_TASK (-16)    // factory kind: a task without kernel-user memory
#define QB_PROTO_IRQ_SENDER (-18)
#define QB_PROTO_SEMAPHORE (-20)
#define QB_PROTO_META (-21)          // Qb::Meta, answered by every server
#define QB_PROTO_DEBUGGER (-23)      // the kernel debugger object
#define QB_PROTO_PLATFORM_CTL 0      // Qb::Platform_control
#define QB_PROTO_IPC_GATE 0          // factory kind: an IPC gate (also under QB_PROTO_KOBJECT)

// User-level protocols.
#define TAVO_PROTO_DATASPACE 0x4000
#define TAVO_PROTO_NAMESPACE 0x4001
#define TAVO_PROTO_PARENT 0x4002
#define TAVO_PROTO_GOOS 0x4003       // Tavo::Video::Goos
#define TAVO_PROTO_RM 0x4005
#define TAVO_PROTO_DMA_SPACE 0x4008
#define TAVO_PROTO_ITAS 0x400a
#define TAVO_PROTO_MEM_ALLOC 0x400b
#define TAVO_PROTO_REMOTE_ACCESS 0x400c
#define TAVO_PROTO_DEBUG_OBJ (-32768)
#define TAVO_PROTO_DBG_EVENTS 0
#define TAVO_PROTO_CMD_CONTROL 0     // Tavo::Tesk::Cmd_control

// The factory protocol (QB_PROTO_FACTORY): word 0 is the protocol of the object to
// create, then typed arguments, each a type word ((size in bytes << 16) | kind) and the
// value padded to words. The new capability goes into the caller's object receive
// buffer; a successful reply carries, after the creator's words, one item whose first
// word is QB_RCV_ITEM_CAP_MAPPED.
#define QB_FACTORY_ARG_NONE 0x0u
#define QB_FACTORY_ARG_UNSIGNED 0x1u
#define QB_FACTORY_ARG_STRING 0x2u
#define QB_FACTORY_ARG_FPAGE 0x3u
#define QB_FACTORY_ARG_SIGNED 0x81u
#define QB_FACTORY_ARG_SIZE_SHIFT 16
// Labels 0 to -25 may have a creator; any other answers -19.
#define QB_FACTORY_MAX_KINDS 26

QB_INLINE qb_umword_t qb_factory_arg(unsigned size, unsigned kind)
{ return ((qb_umword_t)size << QB_FACTORY_ARG_SIZE_SHIFT) | kind; }
